// The binary form of var, var_array, property and property_set: a var is its kind number
// (stored data: the numbers never change), then its value by kind, every field through the
// stream's own typed writes.
#include <typeinfo>

#include "containers/stringl.h"
#include "object_model/exception/exception.h"
#include "object_model/memory/memory.h"
#include "object_model/type.h"
#include "streams/istream.h"
#include "streams/ostream.h"
#include "streams/serializable.h"
#include "values/property_set.h"
#include "values/var.h"
#include "values/var_array.h"

namespace {

// Nested arrays and sets are read recursively; crafted input must not exhaust the stack.
constexpr int max_read_depth = 256;
thread_local int t_read_depth = 0;

struct depth_guard {
  depth_guard() { ++t_read_depth; }
  ~depth_guard() { --t_read_depth; }
  depth_guard(const depth_guard&) = delete;
  depth_guard& operator=(const depth_guard&) = delete;
};

void fail(file::istream& stream) { stream.set_state_bits(file::state_fail); }

void write_text(file::ostream& stream, const string& text) {
  stream.write(static_cast<int32>(text.get_length()));
  // The text and its terminating zero byte.
  stream.write(text.c_str(), static_cast<memsize>(text.get_length()) + 1);
}

// n, then n + 1 bytes whose last is the terminator. Every one of the n bytes is kept, zero
// bytes inside the text included.
bool read_text(file::istream& stream, string& out) {
  int32 n = 0;
  stream.read(n);
  if (stream.fail()) return false;
  if (n < 0 || !stream.check_count(static_cast<uint64>(n) + 1, 1)) {
    fail(stream);
    return false;
  }
  string text;
  if (!stream.read_string_bytes(text, static_cast<uint64>(n))) return false;
  char terminator = 1;
  stream.read_block(&terminator, 1);
  if (stream.fail()) return false;
  out = text;
  return true;
}

// The objects a var may bring back from bytes: value types that read themselves. Every other
// type name, registered or not, is refused.
object* new_value_object(const type& descriptor) {
  const id& raw = descriptor.get_raw_id();
  if (raw == type(typeid(property_set)).get_raw_id()) return new property_set;
  if (raw == type(typeid(stringl)).get_raw_id()) return new stringl;
  return nullptr;
}

}  // namespace

void var::write(file::ostream& stream) const {
  switch (m_etype) {
    case type_new:
    case type_null:
    case type_empty:
      stream.write(static_cast<::int32>(m_etype));
      return;
    case type_string:
      stream.write(static_cast<::int32>(m_etype));
      write_text(stream, text());
      return;
    case type_pstring:
      stream.write(static_cast<::int32>(m_etype));
      write_text(stream, value().pstr == nullptr ? string() : *value().pstr);
      return;
    case type_int32:
      stream.write(static_cast<::int32>(m_etype));
      stream.write(value().i32);
      return;
    case type_int64:
      stream.write(static_cast<::int32>(m_etype));
      stream.write(value().i64);
      return;
    case type_uint64:
      stream.write(static_cast<::int32>(m_etype));
      stream.write(value().u64);
      return;
    case type_double:
      stream.write(static_cast<::int32>(m_etype));
      stream.write(value().d);
      return;
    case type_bool:
      stream.write(static_cast<::int32>(m_etype));
      stream.write(value().b);
      return;
    case type_id:
      stream.write(static_cast<::int32>(m_etype));
      stream.write(ident());
      return;
    case type_element: {
      object* element = value().pobj;
      const auto* serial = dynamic_cast<const file::serializable*>(element);
      if (serial == nullptr) throw io_exception(nullptr, "object is not serializable");
      stream.write(static_cast<::int32>(m_etype));
      stream.write(type(typeid(*element)));
      serial->write(stream);
      return;
    }
    case type_stra: {
      stream.write(static_cast<::int32>(m_etype));
      const int n = value().pstra == nullptr ? 0 : value().pstra->get_size();
      stream.write(static_cast<::int32>(n));
      for (int i = 0; i < n; ++i) stream.write(value().pstra->element_at(i));
      return;
    }
    case type_inta: {
      stream.write(static_cast<::int32>(m_etype));
      const int n = value().pinta == nullptr ? 0 : value().pinta->get_size();
      stream.write(static_cast<::int32>(n));
      for (int i = 0; i < n; ++i) stream.write(static_cast<::int32>(value().pinta->get_data()[i]));
      return;
    }
    case type_vara:
      stream.write(static_cast<::int32>(m_etype));
      if (value().pvara == nullptr)
        stream.write(static_cast<::int32>(0));
      else
        value().pvara->write(stream);
      return;
    case type_propset:
      stream.write(static_cast<::int32>(m_etype));
      if (value().ppropset == nullptr)
        stream.write(static_cast<::int32>(0));
      else
        value().ppropset->write(stream);
      return;
    case type_memory: {
      // The byte count, then the bytes, so a memory var ends where its bytes end.
      stream.write(static_cast<::int32>(m_etype));
      const ::uint32 n = value().pmemory == nullptr ? 0 : value().pmemory->get_size();
      stream.write(static_cast<::int32>(n));
      if (n != 0) stream.write(value().pmemory->get_data(), n);
      return;
    }
    default:
      throw simple_exception(nullptr, "var::write var type not recognized");
  }
}

void var::read(file::istream& stream) {
  if (stream.fail()) return;
  ::int32 tag = -1;
  stream.read(tag);
  if (stream.fail()) return;
  unset();
  if (t_read_depth >= max_read_depth) {
    fail(stream);
    return;
  }
  depth_guard depth;
  // A number, bool or id: the kind is set first, the value only when it arrived whole.
  const auto scalar = [&](auto value, e_type kind) {
    reset_to(kind);
    stream.read(value);
    if (!stream.fail()) *this = value;
  };
  switch (tag) {
    case type_new:
      return;
    case type_null:
    case type_empty:
      reset_to(static_cast<e_type>(tag));
      return;
    case type_string:
    case type_pstring: {
      // A pointed string comes back as a plain one.
      string text;
      reset_to(type_string);
      // What a failed read leaves is the empty text.
      if (!read_text(stream, text)) text = string();
      *this = std::move(text);
      return;
    }
    case type_int32:
      scalar(::int32{0}, type_int32);
      return;
    case type_int64:
      scalar(::int64{0}, type_int64);
      return;
    case type_uint64:
      scalar(::uint64{0}, type_uint64);
      return;
    case type_double:
      scalar(double{0}, type_double);
      return;
    case type_bool:
      scalar(bool{false}, type_bool);
      return;
    case type_id:
      scalar(id{}, type_id);
      return;
    case type_element: {
      type descriptor;
      stream.read(descriptor);
      if (stream.fail()) return;
      object* made = new_value_object(descriptor);
      if (made == nullptr) {
        fail(stream);
        return;
      }
      smart_pointer<object> held = adopt_new(made);
      dynamic_cast<file::serializable*>(made)->read(stream);
      *this = held.get();
      return;
    }
    case type_stra: {
      string_array<>& a = stra();
      ::uint32 n = 0;
      if (!stream.read_count(n, 1)) return;
      for (::uint32 i = 0; i < n; ++i) {
        string text;
        stream.read(text);
        if (stream.fail()) return;
        a.add(text);
      }
      return;
    }
    case type_inta: {
      numeric_array<int>& a = inta();
      ::uint32 n = 0;
      if (!stream.read_count(n, 1)) return;
      if (!stream.remaining_known()) {
        // Nothing tells how much is left: the ints are added as they arrive.
        for (::uint32 i = 0; i < n; ++i) {
          ::int32 v = 0;
          stream.read(v);
          if (stream.fail()) return;
          a.add(v);
        }
        return;
      }
      a.set_size(static_cast<int>(n));
      int* p = a.get_data();
      for (::uint32 i = 0; i < n; ++i) p[i] = 0;
      for (::uint32 i = 0; i < n; ++i) {
        ::int32 v = 0;
        stream.read(v);
        if (stream.fail()) return;
        p[i] = v;
      }
      return;
    }
    case type_vara:
      vara().read(stream);
      return;
    case type_propset:
      propset().read(stream);
      return;
    case type_memory: {
      ::memory& block = memory();
      ::uint32 n = 0;
      if (!stream.read_count(n, 1)) return;
      if (n == 0) return;
      if (!stream.remaining_known()) {
        // Nothing tells how much is left: the bytes are taken in pieces as they arrive.
        byte piece[0x4000];
        for (::uint32 done = 0; done < n;) {
          const ::uint32 ask = n - done < sizeof piece ? n - done : static_cast<::uint32>(sizeof piece);
          stream.read_block(piece, ask);
          if (stream.fail()) {
            block.allocate(0);
            return;
          }
          block.append(piece, ask);
          done += ask;
        }
        return;
      }
      block.allocate(n);
      stream.read_block(block.get_data(), n);
      if (stream.fail()) block.allocate(0);
      return;
    }
    default:
      // No form, or a pointer kind: nothing is made from the bytes.
      fail(stream);
      return;
  }
}

void var_array::write(file::ostream& stream) const {
  stream.write(static_cast<::int32>(get_size()));
  for (int i = 0; i < get_size(); ++i) get_data()[i].write(stream);
}

void var_array::read(file::istream& stream) {
  ::uint32 n = 0;
  if (!stream.read_count(n, 1)) return;
  for (::uint32 i = 0; i < n; ++i) {
    var value;
    value.read(stream);
    if (stream.fail()) return;
    base::add(value);
  }
}

void property::write(file::ostream& stream) const {
  stream.write(m_element1);
  m_element2.write(stream);
}

void property::read(file::istream& stream) {
  id name;
  stream.read(name);
  if (stream.fail()) return;
  var value;
  value.read(stream);
  if (stream.fail()) return;
  m_element1 = name;
  m_element2 = value;
}

void property_set::write(file::ostream& stream) const {
  stream.write(static_cast<::int32>(get_count()));
  for (auto it = begin(); it != end(); ++it) it->write(stream);
}

void property_set::read(file::istream& stream) {
  ::uint32 n = 0;
  // Each property is at least an id flag and a kind number.
  if (!stream.read_count(n, 2)) return;
  for (::uint32 i = 0; i < n; ++i) {
    id name;
    stream.read(name);
    if (stream.fail()) return;
    var value;
    value.read(stream);
    if (stream.fail()) return;
    set_at(name, value);
  }
  on_after_read();
}
