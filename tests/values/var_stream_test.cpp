// The binary form of var, var_array, property and property_set: exact records, round trips of
// every kind with a form, streams cut after every byte, crafted lengths, counts and nesting,
// and the kinds and types that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "containers/stringl.h"
#include "object_model/exception/exception.h"
#include "object_model/memory/memory.h"
#include "object_model/type.h"
#include "streams/byte_stream.h"
#include "text/id.h"
#include "values/property_set.h"
#include "values/var.h"
#include "values/var_array.h"

namespace {

using bytes = std::vector<unsigned char>;

bytes contents(memory_file& f) { return bytes(f.get_data(), f.get_data() + f.get_size()); }

template <class T>
bytes written(const T& value) {
  memory_file f;
  file::byte_ostream out(&f);
  out.write(value);
  return contents(f);
}

bytes cat(std::initializer_list<bytes> parts) {
  bytes all;
  for (const bytes& b : parts) all.insert(all.end(), b.begin(), b.end());
  return all;
}

var read_var(const bytes& b, bool* failed = nullptr, memsize cut = static_cast<memsize>(-1)) {
  const memsize n = cut == static_cast<memsize>(-1) ? static_cast<memsize>(b.size()) : cut;
  memory_file f(nullptr, b.data(), n);
  file::byte_istream in(&f);
  var v;
  in.read(v);
  if (failed != nullptr) *failed = in.fail();
  return v;
}

// The bytes of a value after it has been read once: a property set comes back in reverse
// order, so a value holding sets writes the same bytes only after a second round trip.
bytes once_read(const var& v) { return written(read_var(written(v))); }

// A table of values of every kind with a form, nested ones included.
std::vector<var> sample_values() {
  std::vector<var> values;
  values.emplace_back();  // new
  var null_var;
  null_var.set_type(var::type_null, false);
  values.push_back(null_var);
  var empty_var;
  empty_var.set_type(var::type_empty, false);
  values.push_back(empty_var);
  values.emplace_back(string());
  values.emplace_back(string("ab"));
  values.emplace_back(string("nul\0in the middle", 18));
  values.emplace_back(string("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  values.emplace_back(string(std::string(70000, 'q').c_str()));
  for (int v : {0, 1, -1, 127, -128, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) values.emplace_back(v);
  for (int64 v : {int64(0), int64(1) << 32, -(int64(1) << 40), std::numeric_limits<int64>::min(), std::numeric_limits<int64>::max()})
    values.emplace_back(v);
  for (uint64 v : {uint64(0), uint64(1) << 63, std::numeric_limits<uint64>::max()}) values.emplace_back(v);
  for (double v : {0.0, -0.0, 0.1, -1e300, 5e-324, std::numeric_limits<double>::infinity()}) values.emplace_back(v);
  values.emplace_back(true);
  values.emplace_back(false);
  values.emplace_back(id("identifier"));
  var words;
  words.stra().add(string("one"));
  words.stra().add(string());
  words.stra().add(string("thr\0ee", 6));
  values.push_back(words);
  var no_words;
  no_words.stra();
  values.push_back(no_words);
  var numbers;
  for (int v : {3, -7, 1 << 30}) numbers.inta().add(v);
  values.push_back(numbers);
  var set;
  set.propset()[id("a")] = var(1);
  set.propset()[id("b")] = var("x");
  set.propset()[id("nested")].get_value().propset()[id("deep")] = var(int64(-5));
  values.push_back(set);
  var empty_set;
  empty_set.propset();
  values.push_back(empty_set);
  var list;
  list.vara().add(var(1));
  list.vara().add(var("two"));
  var inner;
  inner.vara().add(var(2.5));
  inner.vara().add(set);
  list.vara().add(inner);
  list.vara().add(var());
  values.push_back(list);
  var no_list;
  no_list.vara();
  values.push_back(no_list);
  var block;
  block.memory().assign("\x00\x01\xFFmem", 6);
  values.push_back(block);
  var no_block;
  no_block.memory();
  values.push_back(no_block);
  return values;
}

TEST(var_stream, records_have_their_fixed_bytes) {
  // Kind 6, length 2, the text and its terminator.
  EXPECT_EQ(written(var("ab")), (bytes{0x01, 0x06, 0x01, 0x02, 'a', 'b', 0x00}));
  EXPECT_EQ(written(var()), (bytes{0x01, 0x01}));
  EXPECT_EQ(written(var(-5)), (bytes{0x01, 0x08, 0x41, 0x05}));
  EXPECT_EQ(written(var(true)), (bytes{0x01, 0x14, 0x01}));
  // An empty memory var is its kind and a zero length.
  var no_block;
  no_block.memory();
  EXPECT_EQ(written(no_block), (bytes{0x01, 0x1B, 0x00}));
  // A pointed string is written with its own kind and read back as a plain string.
  string pointed("pointed");
  const bytes p = written(var(&pointed));
  EXPECT_EQ(p[1], 0x07);
  const var back = read_var(p);
  EXPECT_EQ(back.get_type(), var::type_string);
  EXPECT_EQ(back.get_string(), "pointed");
}

TEST(var_stream, every_kind_with_a_form_round_trips) {
  const std::vector<var> values = sample_values();
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    const bytes b = written(values[i]);
    bool failed = true;
    const var back = read_var(b, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(back.get_type(), values[i].get_type());
    EXPECT_EQ(written(read_var(written(back))), b);
  }
  // A few values seen directly.
  EXPECT_EQ(read_var(written(var(string("nul\0x", 5)))).get_string(), string("nul\0x", 5));
  EXPECT_EQ(read_var(written(var(std::numeric_limits<uint64>::max()))).get_type(), var::type_uint64);
  EXPECT_TRUE(std::isnan(read_var(written(var(std::nan("")))).get_double()));
  var back = read_var(written(sample_values()[sample_values().size() - 4]));  // the nested array
  ASSERT_EQ(back.vara().get_size(), 4);
  EXPECT_EQ(back.vara()[2].vara()[1].propset()[id("nested")].get_value().propset()[id("deep")].get_value().int64(), -5);
}

TEST(var_stream, a_sequence_of_records_reads_back_in_one_stream_and_memory_ends_with_its_bytes) {
  const std::vector<var> values = sample_values();
  file::byte_stream_memory_file s;
  for (const var& v : values) s.write(v);
  s.seek_to_begin();
  for (std::size_t i = 0; i < values.size(); ++i) {
    var v;
    s.read(v);
    ASSERT_FALSE(s.fail()) << i;
    EXPECT_EQ(written(v), once_read(values[i])) << i;
  }
  EXPECT_EQ(s.get_remaining_size(), 0);
}

TEST(var_stream, a_stream_cut_after_every_byte_fails_without_harm) {
  std::vector<var> values = sample_values();
  values.erase(values.begin() + 7);  // the long text: its cuts add nothing new
  bytes all;
  for (const var& v : values) {
    const bytes b = written(v);
    all.insert(all.end(), b.begin(), b.end());
  }
  for (std::size_t cut = 0; cut < all.size(); ++cut) {
    memory_file f(nullptr, all.data(), static_cast<memsize>(cut));
    file::byte_istream in(&f);
    std::size_t complete = 0;
    for (;; ++complete) {
      var v;
      in.read(v);
      if (in.fail()) break;
      ASSERT_LT(complete, values.size());
      EXPECT_EQ(written(v), once_read(values[complete])) << cut;
    }
    EXPECT_LT(complete, values.size());
  }
}

TEST(var_stream, crafted_lengths_counts_and_nesting_fail_cleanly) {
  const bytes huge = written(int32(0x7FFFFFFF));
  for (int tag : {6, 7, 22, 23, 24, 25, 27}) {
    SCOPED_TRACE(tag);
    bool failed = false;
    read_var(cat({written(int32(tag)), huge, bytes{0x01, 0x02, 0x03}}), &failed);
    EXPECT_TRUE(failed);
    read_var(cat({written(int32(tag)), written(int32(-3))}), &failed);
    EXPECT_TRUE(failed);
  }
  // Arrays inside arrays far deeper than any real value: refused, no exhausted stack.
  bytes deep;
  for (int i = 0; i < 100000; ++i) {
    const bytes level = cat({written(int32(24)), written(int32(1))});
    deep.insert(deep.end(), level.begin(), level.end());
  }
  bool failed = false;
  read_var(deep, &failed);
  EXPECT_TRUE(failed);
  // A few levels are fine.
  bytes shallow;
  for (int i = 0; i < 10; ++i) {
    const bytes level = cat({written(int32(25)), written(int32(1)), written(id("k"))});
    shallow.insert(shallow.end(), level.begin(), level.end());
  }
  shallow = cat({shallow, written(var(7))});
  const var v = read_var(shallow, &failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(v.get_type(), var::type_propset);
}

// A source that reads but cannot tell how much is left, as a pipe or a socket.
class pipe_file : public file::file {
public:
  explicit pipe_file(const bytes& data) : m_data(data) {}
  memsize read(void* data, memsize count) override {
    const memsize n = std::min<memsize>(count, static_cast<memsize>(m_data.size() - m_at));
    std::memcpy(data, m_data.data() + m_at, n);
    m_at += n;
    return n;
  }
  bytes m_data;
  std::size_t m_at = 0;
};

TEST(var_stream, huge_counts_from_a_source_of_unknown_size_allocate_nothing_up_front) {
  for (int tag : {6, 22, 23, 24, 25, 27}) {
    SCOPED_TRACE(tag);
    pipe_file pipe(cat({written(int32(tag)), written(int32(0x7FFFFFF0)), written(int32(1)), written(int32(2))}));
    file::byte_istream in(&pipe);
    var v;
    in.read(v);
    EXPECT_TRUE(in.fail());
  }
  // Whole records through the same kind of source read back.
  const std::vector<var> values = sample_values();
  for (std::size_t i = 0; i < values.size(); ++i) {
    pipe_file pipe(written(values[i]));
    file::byte_istream in(&pipe);
    var v;
    in.read(v);
    EXPECT_FALSE(in.fail()) << i;
    EXPECT_EQ(written(v), once_read(values[i])) << i;
  }
}

TEST(var_stream, kinds_without_a_form_and_pointer_kinds_are_refused_on_read) {
  for (int tag : {0, 3, 5, 9, 10, 11, 13, 15, 16, 18, 21, 26, 28, 29, 31, 32, 35, 36, 37, 1000, -1}) {
    SCOPED_TRACE(tag);
    // Eight bytes that would be a pointer if anything took them as one.
    const bytes b = cat({written(int32(tag)), bytes{0x08, 0xEF, 0xBE, 0xAD, 0xDE, 0xEF, 0xBE, 0xAD, 0xDE}});
    bool failed = false;
    var v = read_var(b, &failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(v.get_type(), var::type_new);
  }
}

TEST(var_stream, objects_come_back_only_as_value_types) {
  smart_pointer<property_set> set = adopt_new(new property_set);
  (*set)[id("name")] = var("value");
  const bytes b = written(var(static_cast<object*>(set.get())));
  bool failed = true;
  var back = read_var(b, &failed);
  EXPECT_FALSE(failed);
  ASSERT_EQ(back.get_type(), var::type_element);
  auto* read_set = dynamic_cast<property_set*>(back.get_object());
  ASSERT_NE(read_set, nullptr);
  EXPECT_NE(read_set, set.get());
  EXPECT_EQ((*read_set)[id("name")].get_value().get_string(), "value");

  smart_pointer<stringl> list = adopt_new(new stringl);
  list->add_tail(string("line"));
  back = read_var(written(var(static_cast<object*>(list.get()))), &failed);
  EXPECT_FALSE(failed);
  auto* read_list = dynamic_cast<stringl*>(back.get_object());
  ASSERT_NE(read_list, nullptr);
  EXPECT_EQ(read_list->get_count(), 1);

  // Any other type name (here a registered, creatable one) makes nothing.
  memory_file other;
  file::byte_ostream out(&other);
  out.write(int32(19));
  out.write(type(typeid(memory_file)));
  const var refused = read_var(contents(other), &failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(refused.get_type(), var::type_new);

  // Writing objects that cannot write themselves, and kinds without a form.
  smart_pointer<memory_file> plain = adopt_new(new memory_file);
  EXPECT_THROW(written(var(static_cast<object*>(plain.get()))), io_exception);
  try {
    written(var(1.5f));
    FAIL() << "a float var was written";
  } catch (const simple_exception& e) {
    EXPECT_NE(std::string(e.get_message().c_str()).find("var::write var type not recognized"), std::string::npos);
  }
}

class counted_set : public property_set {
public:
  void on_after_read() override { ++reads; }
  int reads = 0;
};

TEST(var_stream, property_sets_and_properties_round_trip) {
  property_set set;
  set[id("a")] = var(1);
  set[id("b")] = var("x");
  set[id("c")].get_value().vara().add(var(2.0));
  memory_file f;
  {
    file::byte_ostream out(&f);
    out.write(set);
    out.write(property(id("single"), var(int64(1) << 50)));
  }
  f.seek_to_begin();
  file::byte_istream in(&f);
  counted_set back;
  back[id("kept")] = var(true);
  in.read(static_cast<file::serializable&>(back));
  EXPECT_FALSE(in.fail());
  EXPECT_EQ(back.reads, 1);
  EXPECT_EQ(back.get_count(), 4);
  // Written newest first and added in that order: the order comes back reversed.
  std::vector<std::string> order;
  for (auto it = back.begin(); it != back.end(); ++it) order.push_back(it->name().c_str());
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "kept"}));
  EXPECT_EQ(back[id("b")].get_value().get_string(), "x");
  property p;
  in.read(p);
  EXPECT_FALSE(in.fail());
  EXPECT_EQ(p.name(), id("single"));
  EXPECT_EQ(p.get_value().int64(), int64(1) << 50);

  // Cut after every byte: properties read stay, on_after_read only after a whole set.
  const bytes all = written(set);
  for (std::size_t cut = 0; cut < all.size(); ++cut) {
    memory_file g(nullptr, all.data(), static_cast<memsize>(cut));
    file::byte_istream gin(&g);
    counted_set part;
    gin.read(static_cast<file::serializable&>(part));
    EXPECT_TRUE(gin.fail());
    EXPECT_EQ(part.reads, 0);
    EXPECT_LT(part.get_count(), 3);
  }
}

TEST(var_stream, var_arrays_write_and_read_as_count_and_records) {
  var_array a;
  a.add(var(1));
  a.add(var("s"));
  a.add(var(std::numeric_limits<int64>::min()));
  memory_file f;
  {
    file::byte_ostream out(&f);
    a.write(out);
  }
  f.seek_to_begin();
  file::byte_istream in(&f);
  var_array back;
  back.read(in);
  EXPECT_FALSE(in.fail());
  ASSERT_EQ(back.get_size(), 3);
  EXPECT_EQ(back[1].get_string(), "s");
  EXPECT_EQ(back[2].int64(), std::numeric_limits<int64>::min());
}

}  // namespace
