// var: construction, assignment, conversions, kind queries and comparison.
#include "values/var.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "object_model/exception/exception.h"
#include "object_model/memory/memory.h"
#include "object_model/type.h"
#include "text/parse/msvc_runtime.h"
#include "values/property_set.h"
#include "values/var_array.h"

namespace {

bool is_container_kind(::uint32 t) {
  return (t >= var::type_stra && t <= var::type_propset) || t == var::type_memory || t == var::type_int64a;
}

bool is_pointer_kind(::uint32 t) {
  switch (t) {
    case var::type_pstring:
    case var::type_pint32:
    case var::type_puint32:
    case var::type_pint64:
    case var::type_puint64:
    case var::type_pvar:
    case var::type_pbool:
    case var::type_pid:
    case var::type_praw24:
      return true;
    default:
      return false;
  }
}


double text_to_double(const char* text) { return msvc::atof(text); }

::int32 text_to_int32(const char* text) { return text == nullptr ? 0 : msvc::atoi(text); }

// Decimal with white space and sign, as the 32-bit reading accepts them.
::int64 text_to_int64(const char* text) {
  if (text == nullptr) return 0;
  bool overflow = false;
  return msvc::strtoi64(text, nullptr, 10, overflow);
}

string fixed_text(double value) {
  char buffer[msvc::fixed_text_capacity];
  const int n = msvc::print_fixed(buffer, sizeof buffer, value, 6);
  return n < 0 ? string() : string(buffer, n);
}

int sign_of(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

template <class T>
int three_way(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Double to 32 bits toward zero; out-of-range values give the processor's integer indefinite.
::int32 truncate_double(double d) {
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return static_cast<::int32>(d);
}

bool text_is_true(const char* text) { return text != nullptr && msvc::stricmp(text, "true") == 0; }

bool is_64_bit_kind(::uint32 t) { return t == var::type_int64 || t == var::type_uint64; }

}  // namespace

bool var::holds_address() const noexcept { return is_pointer_kind(m_etype) || m_etype == type_element; }

// ---------------------------------------------------------------------------------------------
// lifetime

var::var(var&& source) {
  if (source.m_etype == type_pstring || source.m_etype == type_pint32 || source.m_etype == type_pvar) {
    // The pointer kinds spread only by an explicit pointer assignment: take the value.
    operator=(static_cast<const var&>(source));
    return;
  }
  m_etype = source.m_etype;
  m_value = source.m_value;
  m_element = std::move(source.m_element);
  // The text changes hands; the source keeps this var's empty one.
  if (m_etype == type_string) m_str.swap(source.m_str);
  m_id = source.m_id;
  source.reset_to(type_new);
}

var::~var() { release_element(); }

void var::release_element() noexcept {
  m_element = nullptr;
  if (is_container_kind(m_etype)) m_value.p = nullptr;
}

namespace {
// A framework block's header lies in front of it, where a free reads first; then the lines of
// its first bytes.
void prefetch_block(const void* p, std::size_t bytes = 1) {
  const char* const start = static_cast<const char*>(p);
  __builtin_prefetch(start - 16);
  for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(start + at);
  if (bytes > 1) __builtin_prefetch(start + bytes - 1);
}
}  // namespace

void var::prefetch_blocks(int level) const noexcept {
  if (m_etype == type_string) {
    // The text block's header lies in front of the characters.
    if (level == 0) prefetch_block(m_str.c_str() - sizeof(string_data));
    return;
  }
  if (!m_element) return;
  if (level == 0) {
    // A set's or an array's destruction reads and writes all through its object.
    if (m_etype == type_propset)
      prefetch_block(m_value.p, sizeof(property_set));
    else if (m_etype == type_vara)
      prefetch_block(m_value.p, sizeof(var_array));
    else
      prefetch_block(m_value.p != nullptr ? m_value.p : m_element.get());
    return;
  }
  if (m_etype == type_propset) {
    const property_set& set = *m_value.ppropset;
    if (level == 1) {
      set.prefetch_nodes();
      return;
    }
    // A few values: more than that are asked for by the set's own teardown.
    int n = 0;
    for (const property_map::assoc* p = set.get_first_assoc(); p != nullptr && n < 16; p = property_map::get_next(p), ++n)
      p->m_element2.prefetch_level(level - 2);
  } else if (m_etype == type_vara) {
    const var_array& a = *m_value.pvara;
    const int n = a.get_count() < 4 ? a.get_count() : 4;
    if (level == 1) {
      if (n > 0) prefetch_block(a.get_data());
      for (int i = 1; i < n; ++i) __builtin_prefetch(a.get_data() + i);
      return;
    }
    for (int i = 0; i < n; ++i) a.get_data()[i].prefetch_level(level - 2);
  }
}

void var::release_blocks() noexcept {
  release_element();
  // A text moved out leaves no block behind, which the destructor takes as nothing to release.
  string gone(std::move(m_str));
}

void var::reset_to(e_type type) noexcept {
  m_element = nullptr;
  m_value.raw = {};
  m_etype = type;
}

const var& var::referenced() const noexcept {
  const var* v = this;
  // A chain is followed until a var that is no reference, or back to one seen first.
  for (int hops = 0; v->m_etype == type_pvar && v->m_value.pvar != nullptr && v->m_value.pvar != v && hops < 64; ++hops)
    v = v->m_value.pvar;
  return *v;
}

var& var::referenced() noexcept { return const_cast<var&>(static_cast<const var*>(this)->referenced()); }

var var::result(::int32 code) {
  var v;
  v.m_etype = type_result;
  v.m_value.i32 = code;
  return v;
}

template <class C>
C* var::hold_new(C* container, e_type type) {
  adopt_new(container);
  smart_pointer<object> keep(static_cast<object*>(container));
  reset_to(type);
  m_element = std::move(keep);
  m_value.p = container;
  return container;
}

// ---------------------------------------------------------------------------------------------
// assignment

var& var::operator=(const var& source) {
  if (m_etype == type_pvar && m_value.pvar != nullptr && m_value.pvar != this) {
    if (m_value.pvar != &source) *m_value.pvar = source;
    return *this;
  }
  if (&source == this) return *this;
  switch (source.m_etype) {
    case type_pstring:
      return source.m_value.pstr != nullptr ? operator=(*source.m_value.pstr) : operator=(string());
    case type_pint32:
      return source.m_value.pi32 != nullptr ? operator=(*source.m_value.pi32) : operator=(0);
    case type_pvar:
      if (source.m_value.pvar != nullptr && source.m_value.pvar != &source) return operator=(*source.m_value.pvar);
      break;
    default:
      break;
  }
  // The copy is made before the old value goes: the source may live inside it.
  var copy;
  copy.m_etype = source.m_etype;
  switch (source.m_etype) {
    case type_string:
      copy.m_str = source.m_str;
      break;
    case type_element:
      copy.m_element = source.m_element;
      break;
    case type_stra:
      if (source.m_element) copy.hold_new(new string_array<>(*source.m_value.pstra), type_stra);
      break;
    case type_inta:
      if (source.m_element) copy.hold_new(new numeric_array<int>(*source.m_value.pinta), type_inta);
      break;
    case type_int64a:
      if (source.m_element) copy.hold_new(new numeric_array<::int64>(*source.m_value.pint64a), type_int64a);
      break;
    case type_vara:
      if (source.m_element) copy.hold_new(new var_array(*source.m_value.pvara), type_vara);
      break;
    case type_memory:
      if (source.m_element) copy.hold_new(new ::memory(*source.m_value.pmemory), type_memory);
      break;
    case type_propset:
      if (source.m_element) copy.hold_new(new property_set(*source.m_value.ppropset), type_propset);
      break;
    case type_prop:
      if (source.m_element) {
        auto* holder = copy.hold_new(new property_holder(*source.m_value.pprop), type_prop);
        copy.m_value.pprop = &holder->m_property;
      }
      break;
    case type_id:
      copy.m_id = source.m_id;
      break;
    default:
      // Every other kind is its value words, all 24 bytes (kind 35 fills them all).
      copy.m_value = source.m_value;
      break;
  }
  m_etype = copy.m_etype;
  m_value = copy.m_value;
  m_element = std::move(copy.m_element);
  if (m_etype == type_string) m_str = std::move(copy.m_str);
  if (m_etype == type_id) m_id = copy.m_id;
  copy.m_value.raw = {};
  copy.m_etype = type_new;
  return *this;
}

var& var::operator=(var&& source) {
  if (m_etype == type_new && !m_element && &source != this && !is_pointer_kind(source.m_etype)) {
    // Nothing held here to give up: the value changes places whole, the source is left unset
    // with this var's empty words.
    std::swap(m_etype, source.m_etype);
    std::swap(m_value, source.m_value);
    m_element = std::move(source.m_element);
    m_str.swap(source.m_str);
    std::swap(m_id, source.m_id);
    return *this;
  }
  if (source.m_etype == type_string && m_etype != type_pvar && &source != this) {
    // The texts change hands (no count touched); the source is left unset, as a moved
    // container is, and the old text goes with it.
    m_str.swap(source.m_str);
    source.reset_to(type_new);
    reset_to(type_string);
    return *this;
  }
  if (m_etype == type_pvar || source.m_etype == type_pstring || source.m_etype == type_pint32 ||
      source.m_etype == type_pvar || &source == this || is_container_kind(source.m_etype) == false) {
    return operator=(static_cast<const var&>(source));
  }
  // The source is emptied before the old value goes: it may live inside it.
  const e_type type = source.m_etype;
  const value_words value = source.m_value;
  smart_pointer<object> keep(std::move(source.m_element));
  source.reset_to(type_new);
  m_etype = type;
  m_value = value;
  m_element = std::move(keep);
  return *this;
}

void var::unset() { reset_to(type_new); }

template <class P, class T>
bool var::write_through(e_type pointer_kind, const T& value) {
  if (m_etype == pointer_kind && m_value.p != nullptr) {
    *static_cast<P*>(m_value.p) = value;
    return true;
  }
  if (m_etype == type_pvar && m_value.pvar != nullptr && m_value.pvar != this) {
    *m_value.pvar = value;
    return true;
  }
  return false;
}

var& var::operator=(int value) {
  if (write_through<int>(type_pint32, value)) return *this;
  reset_to(type_int32);
  m_value.i32 = value;
  return *this;
}

var& var::operator=(::int64 value) {
  if (write_through<::int64>(type_pint64, value)) return *this;
  reset_to(type_int64);
  m_value.i64 = value;
  return *this;
}

var& var::operator=(::uint64 value) {
  if (write_through<::uint64>(type_puint64, value)) return *this;
  reset_to(type_uint64);
  m_value.u64 = value;
  return *this;
}

var& var::operator=(bool value) {
  if (write_through<bool>(type_pbool, value)) return *this;
  reset_to(type_bool);
  m_value.b = value;
  return *this;
}

var& var::operator=(const string& text) {
  if (write_through<string>(type_pstring, text)) return *this;
  string keep(text);  // the text may be this var's own
  reset_to(type_string);
  m_str = std::move(keep);
  return *this;
}

var& var::operator=(string&& text) {
  if (write_through<string>(type_pstring, text)) return *this;
  string keep(std::move(text));
  reset_to(type_string);
  m_str = std::move(keep);
  return *this;
}

var& var::operator=(const char* text) { return operator=(text == nullptr ? string() : string(text)); }

var& var::operator=(const char16_t* text) { return operator=(text == nullptr ? string() : string(text)); }

var& var::operator=(const id& value) {
  if (m_etype == type_pid && m_value.pid != nullptr) {
    *m_value.pid = value;
    return *this;
  }
  if (m_etype == type_pvar && m_value.pvar != nullptr && m_value.pvar != this) {
    var& target = referenced();
    if (&target != this) {
      target = value;
      return *this;
    }
  }
  const id keep(value);
  reset_to(type_id);
  m_id = keep;
  return *this;
}

var& var::operator=(::uint32 value) {
  reset_to(type_uint32);
  m_value.u32 = value;
  return *this;
}

var& var::operator=(float value) {
  reset_to(type_float);
  m_value.f = value;
  return *this;
}

var& var::operator=(double value) {
  reset_to(type_double);
  m_value.d = value;
  return *this;
}

var& var::operator=(object* element) {
  if (m_etype == type_element && m_element.get() == element) return *this;
  smart_pointer<object> keep(element);
  reset_to(type_element);
  m_element = std::move(keep);
  return *this;
}

var& var::operator=(const string_array<>& a) {
  if (m_etype == type_stra && m_element && m_value.pstra == &a) return *this;
  hold_new(new string_array<>(a), type_stra);
  return *this;
}

var& var::operator=(const numeric_array<int>& a) {
  if (m_etype == type_inta && m_element && m_value.pinta == &a) return *this;
  hold_new(new numeric_array<int>(a), type_inta);
  return *this;
}

var& var::operator=(const numeric_array<::int64>& a) {
  if (m_etype == type_int64a && m_element && m_value.pint64a == &a) return *this;
  hold_new(new numeric_array<::int64>(a), type_int64a);
  return *this;
}

var& var::operator=(const var_array& a) {
  if (m_etype == type_vara && m_element && m_value.pvara == &a) return *this;
  hold_new(new var_array(a), type_vara);
  return *this;
}

var& var::operator=(const property_set& set) {
  if (m_etype == type_propset && m_element && m_value.ppropset == &set) return *this;
  hold_new(new property_set(set), type_propset);
  return *this;
}

var& var::operator=(const ::memory& buffer) {
  if (m_etype == type_memory && m_element && m_value.pmemory == &buffer) return *this;
  hold_new(new ::memory(buffer), type_memory);
  return *this;
}

var& var::operator=(const raw24_value& value) {
  const raw24_value keep = value;
  reset_to(type_raw24);
  m_value.raw = keep;
  return *this;
}

var& var::set_pointer(e_type pointer_kind, void* p) {
  reset_to(pointer_kind);
  m_value.p = p;
  return *this;
}

var& var::operator=(string* p) { return set_pointer(type_pstring, p); }
var& var::operator=(int* p) { return set_pointer(type_pint32, p); }
var& var::operator=(::uint32* p) { return set_pointer(type_puint32, p); }
var& var::operator=(::int64* p) { return set_pointer(type_pint64, p); }
var& var::operator=(::uint64* p) { return set_pointer(type_puint64, p); }
var& var::operator=(bool* p) { return set_pointer(type_pbool, p); }
var& var::operator=(id* p) { return set_pointer(type_pid, p); }
var& var::operator=(raw24_value* p) { return set_pointer(type_praw24, p); }

var& var::operator=(var* p) {
  if (m_etype == type_pvar && m_value.pvar == p) return *this;
  reset_to(type_pvar);
  m_value.pvar = p;
  return *this;
}

void var::set_type(e_type type, bool convert) {
  if (type == m_etype) {
    release_element();
    return;
  }
  // The value is converted before the old element goes, so a collection still gives its text.
  var converted;
  bool has_conversion = false;
  if (convert) {
    has_conversion = true;
    switch (type) {
      case type_string:
        converted.m_str = get_string();
        break;
      case type_int32:
        converted.m_value.i32 = int32();
        break;
      case type_uint32:
        converted.m_value.u32 = uint32();
        break;
      case type_double:
        converted.m_value.d = get_double();
        break;
      case type_id:
        converted.m_id = get_id();
        break;
      default:
        has_conversion = false;
        break;
    }
  }
  const bool was_container = is_container_kind(m_etype);
  const bool was_pointer = is_pointer_kind(m_etype);
  m_element = nullptr;
  // Stale words never become a pointer: a container kind's words point to a released
  // container, and a number read as a pointer would point anywhere.
  if (was_container || is_container_kind(type) || (is_pointer_kind(type) && !was_pointer)) m_value.raw = {};
  if (has_conversion) {
    if (type == type_string)
      m_str = std::move(converted.m_str);
    else if (type == type_id)
      m_id = converted.m_id;
    else
      m_value = converted.m_value;
  }
  m_etype = type;
}

// ---------------------------------------------------------------------------------------------
// typed accessors

string_array<>& var::stra() {
  var& v = referenced();
  if (v.m_etype == type_stra) {
    if (!v.m_element) v.hold_new(new string_array<>, type_stra);
    return *v.m_value.pstra;
  }
  auto* a = new string_array<>;
  try {
    if (!v.is_empty()) {
      const int n = v.get_count();
      for (int i = 0; i < n; ++i) a->add(v.at(i).get_string());
    }
  } catch (...) {
    delete a;
    throw;
  }
  return *v.hold_new(a, type_stra);
}

numeric_array<int>& var::inta() {
  var& v = referenced();
  if (v.m_etype == type_inta) {
    if (!v.m_element) v.hold_new(new numeric_array<int>, type_inta);
    return *v.m_value.pinta;
  }
  auto* a = new numeric_array<int>;
  try {
    const int n = v.get_count();
    for (int i = 0; i < n; ++i) a->add(v.at(i).int32());
  } catch (...) {
    delete a;
    throw;
  }
  return *v.hold_new(a, type_inta);
}

numeric_array<::int64>& var::int64a() {
  var& v = referenced();
  if (v.m_etype == type_int64a) {
    if (!v.m_element) v.hold_new(new numeric_array<::int64>, type_int64a);
    return *v.m_value.pint64a;
  }
  auto* a = new numeric_array<::int64>;
  try {
    const int n = v.get_count();
    for (int i = 0; i < n; ++i) a->add(v.at(i).int64());
  } catch (...) {
    delete a;
    throw;
  }
  return *v.hold_new(a, type_int64a);
}

var_array& var::vara() {
  var& v = referenced();
  if (v.m_etype == type_vara) {
    if (!v.m_element) v.hold_new(new var_array, type_vara);
    return *v.m_value.pvara;
  }
  if (v.m_etype == type_new && !v.m_element) return *v.hold_new(new var_array, type_vara);
  auto* a = new var_array;
  try {
    const int n = v.get_count();
    for (int i = 0; i < n; ++i) a->add(v.at(i));
  } catch (...) {
    delete a;
    throw;
  }
  return *v.hold_new(a, type_vara);
}

property_set& var::propset() {
  var& v = referenced();
  if (v.m_etype == type_propset) {
    if (!v.m_element) v.hold_new(new property_set, type_propset);
    return *v.m_value.ppropset;
  }
  // An unset var has no elements to keep.
  if (v.m_etype == type_new && !v.m_element) return *v.hold_new(new property_set, type_propset);
  auto* set = new property_set;
  try {
    const int n = v.get_count();
    for (int i = 0; i < n; ++i) set->set_at(id(i), v.at(i));
  } catch (...) {
    delete set;
    throw;
  }
  return *v.hold_new(set, type_propset);
}

property& var::prop() {
  var& v = referenced();
  if (v.m_etype != type_prop || !v.m_element) {
    auto* holder = v.hold_new(new property_holder, type_prop);
    v.m_value.pprop = &holder->m_property;
  }
  return *v.m_value.pprop;
}

::memory& var::memory() {
  var& v = referenced();
  if (v.m_etype != type_memory || !v.m_element) v.hold_new(new ::memory, type_memory);
  return *v.m_value.pmemory;
}

::memory& var::get_memory() const {
  const var& v = referenced();
  if (v.m_etype != type_memory || !v.m_element) throw 0;
  return *v.m_value.pmemory;
}

var::raw24_value& var::raw24() {
  if (m_etype == type_praw24 && m_value.praw != nullptr) return *m_value.praw;
  if (m_etype != type_raw24) {
    const ::uint64 low = is_container_kind(m_etype) || is_pointer_kind(m_etype) ? 0 : m_value.u64;
    reset_to(type_raw24);
    m_value.u64 = low;
  }
  return m_value.raw;
}

const string& var::as_string() {
  var& v = referenced();
  if (v.m_etype == type_string) return v.m_str;
  if (v.m_etype == type_pstring && v.m_value.pstr != nullptr) return *v.m_value.pstr;
  string text = v.get_string();
  v.reset_to(type_string);
  v.m_str = std::move(text);
  return v.m_str;
}

const id& var::as_id() {
  var& v = referenced();
  if (v.m_etype == type_pid && v.m_value.pid != nullptr) return *v.m_value.pid;
  if (v.m_etype != type_id) {
    const id value = v.get_id();
    v.reset_to(type_id);
    v.m_id = value;
  }
  return v.m_id;
}

const char* var::c_str() const {
  if (m_etype == type_string) return m_str.c_str();
  var& self = const_cast<var&>(*this);
  self.m_str = get_string();
  return m_str.c_str();
}

object* var::get_object() const {
  const var& v = referenced();
  return v.m_etype == type_element ? v.m_element.get() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// conversions

string var::get_string(const char* default_text) const {
  const var& v = referenced();
  switch (v.m_etype) {
    case type_string:
      return v.m_str;
    case type_pstring:
      return v.m_value.pstr != nullptr ? *v.m_value.pstr : string();
    case type_null:
      return default_text != nullptr ? string(default_text) : string();
    case type_int32: {
      string s;
      s = v.m_value.i32;
      return s;
    }
    case type_uint32: {
      string s;
      s = v.m_value.u32;
      return s;
    }
    case type_int64: {
      string s;
      s = v.m_value.i64;
      return s;
    }
    case type_uint64: {
      char buffer[24];
      const auto r = std::to_chars(buffer, buffer + sizeof buffer, v.m_value.u64);
      return string(buffer, static_cast<strsize>(r.ptr - buffer));
    }
    case type_double:
      return fixed_text(v.m_value.d);
    case type_bool:
      return string(v.m_value.b ? "1" : "0");
    case type_stra: {
      string s;
      if (v.m_element)
        for (const string* e : *v.m_value.pstra) s += *e;
      return s;
    }
    case type_id:
      return v.m_id.to_string();
    case type_pid:
      return v.m_value.pid != nullptr ? v.m_value.pid->to_string() : string();
    default:
      return string();
  }
}

::int32 var::int32(::int32 default_value) const {
  const var& v = referenced();
  switch (v.m_etype) {
    case type_string:
      return text_to_int32(v.m_str);
    case type_pstring:
      return v.m_value.pstr != nullptr ? text_to_int32(*v.m_value.pstr) : default_value;
    case type_int32:
    case type_uint32:
    case type_int64:
    case type_uint64:
      return static_cast<::int32>(v.m_value.u32);
    case type_double:
      return truncate_double(v.m_value.d);
    case type_id:
    case type_pid: {
      const id& i = v.m_etype == type_id ? v.m_id : (v.m_value.pid != nullptr ? *v.m_value.pid : v.m_id);
      if (v.m_etype == type_pid && v.m_value.pid == nullptr) return default_value;
      if (i.is_text() || (i.is_integer() && (i.body() < INT32_MIN || i.body() > INT32_MAX)))
        throw overflow_error(get_thread_app(), "var contains id that does not fit 32 bit integer");
      return static_cast<::int32>(i.as_int64());
    }
    default:
      return default_value;
  }
}

::uint32 var::uint32(::uint32 default_value) const {
  const var& v = referenced();
  switch (v.m_etype) {
    case type_string:
      return static_cast<::uint32>(text_to_int32(v.m_str));
    case type_int32:
    case type_uint32:
    case type_int64:
    case type_uint64:
      return v.m_value.u32;
    default:
      return default_value;
  }
}

::int64 var::int64(::int64 default_value) const {
  const var& v = referenced();
  switch (v.m_etype) {
    case type_string:
      return text_to_int64(v.m_str);
    case type_int32:
      return v.m_value.i32;
    case type_uint32:
      return v.m_value.u32;
    case type_int64:
    case type_uint64:
      return v.m_value.i64;
    default:
      return default_value;
  }
}

::int64 var::get_long(::int64 default_value) const {
  const var& v = referenced();
  switch (v.m_etype) {
    case type_string:
      return msvc::atol(v.m_str);
    case type_int32:
      return v.m_value.i32;
    case type_uint32:
      return v.m_value.u32;
    default:
      return default_value;
  }
}

double var::get_double(double default_value) const {
  const var& v = referenced();
  switch (v.m_etype) {
    case type_string:
      return text_to_double(v.m_str);
    case type_int32:
      return v.m_value.i32;
    case type_uint32:
      return v.m_value.u32;
    case type_int64:
      return static_cast<double>(v.m_value.i64);
    case type_uint64:
      return static_cast<double>(v.m_value.u64);
    case type_float:
      return v.m_value.f;
    case type_double:
      return v.m_value.d;
    default:
      return default_value;
  }
}

float var::get_float(float default_value) const {
  const var& v = referenced();
  if (v.m_etype == type_float) return v.m_value.f;
  switch (v.m_etype) {
    case type_string:
    case type_int32:
    case type_uint32:
    case type_int64:
    case type_uint64:
    case type_double:
      return static_cast<float>(v.get_double());
    default:
      return default_value;
  }
}

bool var::get_bool(bool default_value) const {
  const var& v = referenced();
  switch (v.m_etype) {
    case type_string:
      return !(v.m_str.is_empty() || msvc::stricmp(v.m_str, "false") == 0 || msvc::stricmp(v.m_str, "0") == 0);
    case type_int32:
    case type_uint32:
      return v.m_value.u32 != 0;
    case type_int64:
    case type_uint64:
      return v.m_value.u64 != 0;
    case type_double:
      return v.m_value.d != 0.0;
    case type_element:
      return static_cast<bool>(v.m_element);
    case type_bool:
      return v.m_value.b;
    default:
      return default_value;
  }
}

bool var::is_true(bool default_value) const {
  switch (m_etype) {
    case type_new:
    case type_null:
    case type_empty:
    case type_skip:
      return false;
    case type_present:
    case type_raw64_a:
    case type_raw64_b:
      return true;
    case type_result:
      return m_value.i32 != 0;
    case type_string:
      return text_is_true(m_str);
    case type_pstring:
      return m_value.pstr != nullptr && text_is_true(*m_value.pstr);
    case type_int32:
    case type_uint32:
      return m_value.u32 != 0;
    case type_pint32:
    case type_puint32:
      return m_value.pu32 != nullptr && *m_value.pu32 != 0;
    case type_int64:
    case type_uint64:
      return m_value.u64 != 0;
    case type_pint64:
    case type_puint64:
      return m_value.pu64 != nullptr && *m_value.pu64 != 0;
    case type_float:
      return m_value.f != 0.0f;
    case type_double:
      return m_value.d != 0.0;
    case type_pvar: {
      if (m_value.pvar == nullptr) return false;
      const var& r = referenced();
      // A reference back to itself (directly or round a chain) counts as true.
      if (&r == this || r.m_etype == type_pvar) return true;
      return r.is_true(default_value);
    }
    case type_bool:
      return m_value.b;
    case type_pbool:
      return m_value.pb != nullptr && *m_value.pb;
    case type_stra: {
      if (!m_element || m_value.pstra->is_empty()) return false;
      for (const string* e : *m_value.pstra)
        if (!text_is_true(*e)) return false;
      return true;
    }
    case type_inta: {
      if (!m_element || m_value.pinta->is_empty()) return false;
      for (int i = 0; i < m_value.pinta->get_size(); ++i)
        if (m_value.pinta->get_data()[i] == 0) return false;
      return true;
    }
    case type_int64a: {
      if (!m_element || m_value.pint64a->is_empty()) return false;
      for (int i = 0; i < m_value.pint64a->get_size(); ++i)
        if (m_value.pint64a->get_data()[i] == 0) return false;
      return true;
    }
    case type_vara: {
      if (!m_element) return false;
      for (int i = 0; i < m_value.pvara->get_size(); ++i)
        if (!m_value.pvara->get_data()[i].is_true()) return false;
      return true;
    }
    case type_propset:
      if (!m_element) return false;
      for (const property* p : *m_value.ppropset)
        if (!p->m_element2.is_true()) return false;
      return true;
    case type_prop:
      return m_value.pprop != nullptr;
    case type_element:
    case type_memory:
      return static_cast<bool>(m_element);
    case type_id:
      return m_id.is_text() ? text_is_true(m_id.c_str()) : (m_id.is_integer() && m_id.body() != 0);
    case type_pid:
      if (m_value.pid == nullptr) return false;
      return m_value.pid->is_text() ? text_is_true(m_value.pid->c_str()) : (m_value.pid->is_integer() && m_value.pid->body() != 0);
    case type_raw8_a:
    case type_raw8_b:
      return m_value.b8 != 0;
    case type_raw24:
    case type_praw24: {
      const raw24_value* r = m_etype == type_raw24 ? &m_value.raw : m_value.praw;
      if (r == nullptr) return false;
      for (int i = 8; i < 24; ++i)
        if (r->bytes[i] != 0) return true;
      return false;
    }
    default:
      return default_value;
  }
}

id var::get_id(const char* default_text) const {
  const var& v = referenced();
  switch (v.m_etype) {
    case type_null:
      return id(default_text);
    case type_string:
      return id(v.m_str);
    case type_pstring:
      return v.m_value.pstr != nullptr ? id(*v.m_value.pstr) : id();
    case type_int32:
    case type_uint32:
    case type_int64:
      return id(static_cast<::int64>(static_cast<::int32>(v.m_value.u32)));
    case type_double:
      return id(fixed_text(v.m_value.d));
    case type_id:
      return v.m_id;
    case type_pid:
      return v.m_value.pid != nullptr ? *v.m_value.pid : id();
    default:
      return id();
  }
}

void var::copy_string(char* buffer) const {
  const string s = get_string();
  std::memcpy(buffer, s.c_str(), static_cast<std::size_t>(s.get_length()) + 1);
}

var var::dereference() const {
  const var& v = referenced();
  switch (v.m_etype) {
    case type_pstring:
      return var(v.m_value.pstr != nullptr ? *v.m_value.pstr : string());
    case type_pint32:
      return var(v.m_value.pi32 != nullptr ? *v.m_value.pi32 : 0);
    case type_pbool:
      return var(v.m_value.pb != nullptr && *v.m_value.pb);
    default:
      return v;
  }
}

// ---------------------------------------------------------------------------------------------
// kind queries

bool var::is_empty() const {
  const var& v = referenced();
  switch (v.m_etype) {
    case type_new:
    case type_null:
    case type_empty:
      return true;
    case type_string:
      return v.m_str.is_empty();
    case type_element:
      return !v.m_element;
    case type_id:
      return v.m_id.is_empty();
    case type_pid:
      return v.m_value.pid == nullptr || v.m_value.pid->is_empty();
    default:
      return false;
  }
}

int var::get_count() const {
  const var& v = referenced();
  switch (v.m_etype) {
    case type_new:
    case type_null:
    case type_empty:
    case type_skip:
      return 0;
    case type_stra:
      return v.m_element ? v.m_value.pstra->get_size() : 0;
    case type_inta:
      return v.m_element ? v.m_value.pinta->get_size() : 0;
    case type_vara:
      return v.m_element ? v.m_value.pvara->get_size() : 0;
    case type_propset:
      return v.m_element ? v.m_value.ppropset->get_count() : 0;
    default:
      return 1;
  }
}

bool var::is_array() const {
  const ::uint32 t = referenced().m_etype;
  return t >= type_stra && t <= type_propset;
}

bool var::is_number() const {
  const var& v = referenced();
  switch (v.m_etype) {
    case type_int32:
    case type_pint32:
    case type_uint32:
    case type_int64:
    case type_pint64:
    case type_uint64:
    case type_puint64:
    case type_double:
      return true;
    case type_present:
    case type_puint32:
    case type_float:
      throw not_implemented(get_thread_app(), "var::is_number");
    default:
      if (v.m_etype > type_int64a) throw not_implemented(get_thread_app(), "var::is_number");
      return false;
  }
}

bool var::is_simple() const {
  switch (m_etype) {
    case type_string:
    case type_int32:
    case type_pint32:
    case type_uint32:
    case type_double:
    case type_bool:
      return true;
    default:
      return false;
  }
}

namespace {

// The number test shared by the three classes: a simple value whose number is whole and at
// most 2^31 in size.
bool passes_number_test(const var& v, string& text) {
  if (!v.is_simple()) return false;
  text = v.get_string();
  const double d = text_to_double(text);
  return std::fmod(d, 1.0) == 0.0 && std::fabs(d) <= 2147483648.0;
}

const char* skip_digits(const char* p) {
  while (msvc::is_digit(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// The natural test trims white space first; the integer test reads the text as it is.
bool whole_number_text(const string& text, bool allow_minus) {
  const string t = allow_minus ? text : text.trimmed();
  const char* p = t.c_str();
  if (*p == '+' || (allow_minus && *p == '-'))
    ++p;
  else if (!msvc::is_digit(static_cast<unsigned char>(*p)))
    return false;
  return *skip_digits(p) == '\0';
}

bool real_text(const string& text) {
  const char* p = text.c_str();
  if (*p == '+' || *p == '-')
    ++p;
  else if (!msvc::is_digit(static_cast<unsigned char>(*p)))
    return false;
  p = skip_digits(p);
  if (*p == '.') p = skip_digits(p + 1);
  while (msvc::is_space(static_cast<unsigned char>(*p))) ++p;
  if (*p == 'e' || *p == 'E') {
    ++p;
    while (msvc::is_space(static_cast<unsigned char>(*p))) ++p;
    p = skip_digits(p);
    if (*p == '.') ++p;
    p = skip_digits(p);
  }
  return *p == '\0';
}

}  // namespace

bool var::is_natural() const {
  if (m_etype == type_uint32 || m_etype == type_uint64) return true;
  string text;
  return passes_number_test(*this, text) && whole_number_text(text, false);
}

bool var::is_integer() const {
  if (m_etype == type_int32 || m_etype == type_int64) return true;
  string text;
  return passes_number_test(*this, text) && whole_number_text(text, true);
}

bool var::is_real() const {
  if (m_etype == type_double) return true;
  string text;
  return passes_number_test(*this, text) && real_text(text);
}

bool var::is_floating() const {
  if (m_etype == type_float) return true;
  return is_real();
}

// ---------------------------------------------------------------------------------------------
// comparison

namespace {

int compare_vars(const var& a, const var& b, bool ignore_case) {
  const ::uint32 t = a.get_type();
  if (t == var::type_stra || t == var::type_inta || t == var::type_vara) return -2;
  if (a.is_real() || b.is_real()) {
    const double x = a.get_double(0.0);
    const double y = b.get_double(0.0);
    if (x == y) return 0;
    if (x > y) return 1;
    if (x < y) return -1;
    return -2;
  }
  // Whole numbers are compared by value, not by a wrapping difference, and 64-bit kinds in
  // 64 bits: a difference of 2^32 must not compare equal.
  const bool wide = is_64_bit_kind(a.get_type()) || is_64_bit_kind(b.get_type());
  if (a.is_integer() || b.is_integer()) {
    if (wide) return three_way(a.int64(0), b.int64(0));
    return three_way(a.int32(0), b.int32(0));
  }
  if (a.is_natural() || b.is_natural()) {
    if (wide) return three_way(static_cast<::uint64>(a.int64(0)), static_cast<::uint64>(b.int64(0)));
    return three_way(a.uint32(0), b.uint32(0));
  }
  const string x = a.get_string();
  const string y = b.get_string();
  return sign_of(ignore_case ? msvc::stricmp(x, y) : std::strcmp(x, y));
}

}  // namespace

int var::compare(const var& other) const { return compare_vars(referenced(), other.referenced(), false); }
int var::compare_ci(const var& other) const { return compare_vars(referenced(), other.referenced(), true); }
int var::compare(const char* text) const { return compare(var(text)); }
int var::compare_ci(const char* text) const { return compare_ci(var(text)); }

bool var::operator==(const char* text) const { return std::strcmp(get_string(), text == nullptr ? "" : text) == 0; }
bool var::operator<(const char* text) const { return std::strcmp(get_string(), text == nullptr ? "" : text) < 0; }
bool var::operator<=(const char* text) const { return std::strcmp(get_string(), text == nullptr ? "" : text) <= 0; }
bool var::operator>(const char* text) const { return std::strcmp(get_string(), text == nullptr ? "" : text) > 0; }
bool var::operator>=(const char* text) const { return std::strcmp(get_string(), text == nullptr ? "" : text) >= 0; }

bool var::operator==(const string& text) const {
  const string s = get_string();
  return s.get_length() == text.get_length() && std::memcmp(s.c_str(), text.c_str(), static_cast<std::size_t>(s.get_length())) == 0;
}

bool var::strict_equal(const var& other) const { return m_etype == other.m_etype && compare(other) == 0; }
bool var::strict_equal(bool value) const { return m_etype == type_bool && m_value.b == value; }
bool var::strict_equal(int value) const { return m_etype == type_int32 && m_value.i32 == value; }
bool var::strict_equal(double value) const { return m_etype == type_double && m_value.d == value; }
bool var::strict_equal(const string& text) const {
  return m_etype == type_string && m_str.get_length() == text.get_length() &&
         std::memcmp(m_str.c_str(), text.c_str(), static_cast<std::size_t>(text.get_length())) == 0;
}
bool var::strict_equal(const char* text) const {
  return m_etype == type_string && std::strcmp(m_str, text == nullptr ? "" : text) == 0;
}

namespace {

bool contains_text(const var& self, const char* text, int first, int last, bool ignore_case) {
  const var& v = self.referenced();
  const char* t = text == nullptr ? "" : text;
  switch (v.get_type()) {
    case var::type_bool:
      return false;
    case var::type_stra: {
      const string_array<>& a = const_cast<var&>(v).stra();
      return ignore_case ? a.contains_ci(t, first, last) : a.contains(t, first, last);
    }
    case var::type_inta: {
      const numeric_array<int>& a = const_cast<var&>(v).inta();
      const int value = msvc::atoi(t);
      const int n = a.get_size();
      if (first < 0) first += n;
      if (last < 0) last += n;
      if (first < 0) first = 0;
      for (int i = first; i <= last && i < n; ++i)
        if (a.get_data()[i] == value) return true;
      return false;
    }
    case var::type_vara: {
      const var_array& a = const_cast<var&>(v).vara();
      return ignore_case ? a.contains_ci(t, first, last) : a.contains(t, first, last);
    }
    case var::type_propset: {
      const property_set& set = const_cast<var&>(v).propset();
      return ignore_case ? set.contains_value_ci(t, first, last) : set.contains_value(t, first, last);
    }
    default: {
      const int top = v.get_count() - 1;
      if (last < 0 || last > top) last = top;
      for (int i = first < 0 ? 0 : first; i <= last; ++i) {
        const string s = v.at(i).get_string();
        if ((ignore_case ? msvc::stricmp(s, t) : std::strcmp(s, t)) == 0) return true;
      }
      return false;
    }
  }
}

}  // namespace

bool var::contains(const char* text, int first, int last) const { return contains_text(*this, text, first, last, false); }
bool var::contains_ci(const char* text, int first, int last) const { return contains_text(*this, text, first, last, true); }

var var::if_equal_ci(const char* text, const var& equal, const var& other) const {
  return compare_ci(text) == 0 ? equal : other;
}

// ---------------------------------------------------------------------------------------------
// texts

var var::explode(const char* separator, bool add_empty) const {
  string_array<> pieces;
  pieces.add_tokens(get_string(), separator == nullptr ? "" : separator, add_empty);
  return var(pieces);
}

string var::implode(const char* glue) const {
  const var& v = referenced();
  const char* g = glue == nullptr ? "" : glue;
  switch (v.m_etype) {
    case type_stra: {
      string s;
      if (!v.m_element) return s;
      const string_array<>& a = *v.m_value.pstra;
      for (int i = 0; i < a.get_size(); ++i) {
        if (i > 0) s += g;
        s += a.get_data()[i];
      }
      return s;
    }
    case type_vara:
      return v.m_element ? v.m_value.pvara->implode(g) : string();
    case type_propset:
      return v.m_element ? v.m_value.ppropset->implode(g) : string();
    default:
      return string();
  }
}

var suffix_stripped(const char* text, const char* suffix) {
  const std::size_t n = text == nullptr ? 0 : std::strlen(text);
  const std::size_t m = suffix == nullptr ? 0 : std::strlen(suffix);
  if (text == nullptr || m > n || std::memcmp(text + n - m, suffix == nullptr ? "" : suffix, m) != 0) return var(false);
  return var(string(text, static_cast<strsize>(n - m)));
}

// ---------------------------------------------------------------------------------------------
// element access and dump

var var::at(int i) const {
  const var& v = referenced();
  switch (v.m_etype) {
    case type_stra:
      if (!v.m_element) container_error::index_out_of_bounds(get_thread_app());
      return var(v.m_value.pstra->element_at(i));
    case type_inta:
      if (!v.m_element) container_error::index_out_of_bounds(get_thread_app());
      return var(v.m_value.pinta->element_at(i));
    case type_vara:
      if (!v.m_element) container_error::index_out_of_bounds(get_thread_app());
      return v.m_value.pvara->element_at(i);
    case type_propset: {
      // Position i of the set's iteration order.
      if (v.m_element && i >= 0) {
        int k = 0;
        for (const property* p : *v.m_value.ppropset)
          if (k++ == i) return p->m_element2;
      }
      container_error::index_out_of_bounds(get_thread_app());
    }
    default:
      if (i != 0) throw "index out of bounds";
      return v;
  }
}

var var::key_at(int i) const {
  if (!is_array()) throw "not supported";
  return var(i);
}

namespace {

const property_set* set_of(const var& v, const smart_pointer<object>& element, const void* p) {
  switch (v.get_type()) {
    case var::type_propset:
      return static_cast<const property_set*>(p);
    case var::type_element:
      return element ? element->get_property_set() : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

bool var::has_property(const char* name) const {
  const var& v = referenced();
  if (v.m_etype == type_id) return name != nullptr && v.m_id == name;
  const property_set* set = set_of(v, v.m_element, v.m_element ? v.m_value.p : nullptr);
  return set != nullptr && name != nullptr && set->has(name);
}

bool var::is_property_true(const char* name) const {
  const var& v = referenced();
  const property_set* set = set_of(v, v.m_element, v.m_element ? v.m_value.p : nullptr);
  if (set == nullptr || name == nullptr) return v.m_etype == type_id && has_property(name);
  const property* p = set->find(name);
  if (p == nullptr || p->m_element2.is_new()) return false;
  return p->m_element2.is_empty() || p->m_element2.get_bool();
}

string var::dump() const {
  if (!is_array()) return get_string();
  string s("array (");
  const int n = get_count();
  for (int i = 0; i < n; ++i) {
    if (i > 0) s += ' ';
    s += key_at(i).get_string();
    s += " => ";
    s += at(i).dump();
    s += ';';
  }
  s += ')';
  return s;
}


bool operator==(const type& t, const smart_pointer<object>& p) {
  if (!p) return false;
  const char* name = t.name();
  const object& target = *p.get();
  const char* held = readable_type_name(typeid(target));
  return name != nullptr && held != nullptr && std::strcmp(name, held) == 0;
}
