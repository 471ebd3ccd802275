// The binary stream forms of arrays, sorted arrays, maps, flag sets and string lists: round
// trips, streams cut after every byte, crafted counts, and when the change notification runs.
#include "containers/container_stream.h"
#include "containers/flags_ex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "containers/flags.h"
#include "containers/stringl.h"
#include "multithreading/signalizable.h"
#include "object_model/factory.h"
#include "streams/byte_stream.h"
#include "text/id.h"
#include "text/string.h"
#include "values/size.h"

namespace {

using bytes = std::vector<unsigned char>;

bytes contents(memory_file& f) { return bytes(f.get_data(), f.get_data() + f.get_size()); }

// Writes with the stream-form writer of the value into fresh bytes.
template <class T>
bytes written(const T& value) {
  memory_file f;
  file::byte_ostream out(&f);
  out << value;
  return contents(f);
}

template <class T>
void write_to(bytes& b, const T& value) {
  memory_file f(nullptr, b.data(), static_cast<memsize>(b.size()));
  f.seek(0, file::seek_end);
  file::byte_ostream out(&f);
  out << value;
  b = contents(f);
}

// Counts the change notifications of the array it is.
class counted_int_array : public array<int> {
public:
  void on_change() override { ++changes; }
  int changes = 0;
};

class counted_map : public map<string, const string&, string, const string&> {
public:
  void on_change() override { ++changes; }
  int changes = 0;
};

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

std::vector<int> int_contents(const array_base<int>& a) { return std::vector<int>(a.get_data(), a.get_data() + a.get_size()); }

TEST(container_stream, int_arrays_round_trip_and_replace_the_contents) {
  for (const std::vector<int>& values : {std::vector<int>{}, std::vector<int>{0}, std::vector<int>{1, -1, 0x7FFFFFFF, -0x7FFFFFFF - 1, 300}}) {
    array<int> a;
    for (int v : values) a.add(v);
    const bytes b = written(a);
    memory_file f(nullptr, b.data(), static_cast<memsize>(b.size()));
    file::byte_istream in(&f);
    counted_int_array back;
    back.add(42);
    back.add(43);
    back.add(44);
    back.add(45);
    back.add(46);
    back.add(47);
    in >> back;
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(int_contents(back), values);
    EXPECT_EQ(back.changes, 1);
  }
}

TEST(container_stream, bool_and_string_arrays_append_what_they_read) {
  array<bool> flags_read;
  flags_read.add(true);
  array<bool> source;
  source.add(false);
  source.add(true);
  source.add(false);
  const bytes b = written(source);
  EXPECT_EQ(b, (bytes{0x01, 0x03, 0x00, 0x01, 0x00}));  // count 3, then one byte each
  memory_file f(nullptr, b.data(), static_cast<memsize>(b.size()));
  file::byte_istream in(&f);
  in >> flags_read;
  EXPECT_FALSE(in.fail());
  ASSERT_EQ(flags_read.get_size(), 4);
  EXPECT_TRUE(flags_read[0]);
  EXPECT_FALSE(flags_read[1]);
  EXPECT_TRUE(flags_read[2]);
  EXPECT_FALSE(flags_read[3]);

  array<string> texts;
  texts.add(string("a\0b", 3));
  texts.add(string("\xC3\xA9t\xC3\xA9"));
  texts.add(string());
  const bytes t = written(texts);
  memory_file g(nullptr, t.data(), static_cast<memsize>(t.size()));
  file::byte_istream tin(&g);
  array<string> back;
  back.add(string("kept"));
  tin >> back;
  EXPECT_FALSE(tin.fail());
  ASSERT_EQ(back.get_size(), 4);
  EXPECT_EQ(back[0], "kept");
  EXPECT_EQ(back[1], string("a\0b", 3));
  EXPECT_EQ(back[2].get_length(), 3 + 2);
  EXPECT_EQ(back[2], texts[1]);
  EXPECT_TRUE(back[3].is_empty());
}

TEST(container_stream, an_array_cut_after_every_byte_keeps_the_elements_before_the_cut) {
  array<int> a;
  for (int v : {5, -70000, 1 << 30, 0, 9}) a.add(v);
  const bytes all = written(a);
  for (std::size_t cut = 0; cut < all.size(); ++cut) {
    SCOPED_TRACE(cut);
    memory_file f(nullptr, all.data(), static_cast<memsize>(cut));
    file::byte_istream in(&f);
    counted_int_array back;
    back.add(77);
    in >> back;
    EXPECT_TRUE(in.fail());
    if (back.get_size() == 1) {
      // No count, or a count the bytes left cannot hold: nothing changes.
      EXPECT_LT(cut, 2u + 5u);
      EXPECT_EQ(int_contents(back), std::vector<int>{77});
      EXPECT_EQ(back.changes, 0);
      continue;
    }
    ASSERT_EQ(back.get_size(), 5);
    int arrived = 0;
    while (arrived < 5 && back[arrived] == a[arrived]) ++arrived;
    EXPECT_LT(arrived, 5);
    // Slots not read keep what they held: 77 in the first, 0 in the new ones.
    for (int i = arrived + 1; i < 5; ++i) EXPECT_EQ(back[i], 0) << i;
    if (arrived == 0) {
      EXPECT_EQ(back[0], 77);
    }
    EXPECT_EQ(back.changes, 1);
  }

  array<bool> bools;
  for (bool v : {true, true, false}) bools.add(v);
  const bytes bb = written(bools);
  for (std::size_t cut = 1; cut < bb.size(); ++cut) {
    memory_file f(nullptr, bb.data(), static_cast<memsize>(cut));
    file::byte_istream in(&f);
    array<bool> back;
    in >> back;
    EXPECT_TRUE(in.fail());
    // The count was checked against the bytes left, so a cut inside the elements refuses the
    // whole count here; no element is invented.
    EXPECT_EQ(back.get_size(), 0) << cut;
  }
}

TEST(container_stream, crafted_huge_counts_fail_cleanly_everywhere) {
  // A count of 2^31 - 1 followed by three bytes.
  bytes b = written(int32(0x7FFFFFFF));
  b.insert(b.end(), {0x01, 0x05, 0x00});
  auto run = [&](auto& target) {
    memory_file f(nullptr, b.data(), static_cast<memsize>(b.size()));
    file::byte_istream in(&f);
    in >> target;
    EXPECT_TRUE(in.fail());
  };
  counted_int_array ia;
  run(ia);
  EXPECT_EQ(ia.get_size(), 0);
  EXPECT_EQ(ia.changes, 0);
  array<bool> ba;
  run(ba);
  EXPECT_EQ(ba.get_size(), 0);
  int_sort_array sa;
  run(sa);
  EXPECT_EQ(sa.get_size(), 0);
  flags<int> fl;
  run(fl);
  EXPECT_EQ(fl.get_count(), 0);
  stringl sl;
  run(sl);
  EXPECT_EQ(sl.get_count(), 0);
  // A map allocates nothing for its count: the one whole pair in the bytes arrives, and the
  // read ends at the next without notifying.
  counted_map m;
  run(m);
  EXPECT_EQ(m.get_count(), 1);
  EXPECT_EQ(m[string("\x05")], "");
  EXPECT_EQ(m.changes, 0);

  // A negative count is refused too.
  bytes neg = written(int32(-1));
  memory_file f(nullptr, neg.data(), static_cast<memsize>(neg.size()));
  file::byte_istream in(&f);
  counted_map m2;
  in >> m2;
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(m2.changes, 0);
}

TEST(container_stream, maps_round_trip_newest_first_and_read_back_in_reverse) {
  map<string, const string&, string, const string&> m;
  m[string("one")] = string("1");
  m[string("two")] = string("2\0x", 3);
  m[string("three")] = string("\xE2\x82\xAC");
  const bytes b = written(m);
  memory_file f(nullptr, b.data(), static_cast<memsize>(b.size()));
  file::byte_istream in(&f);
  counted_map back;
  back[string("two")] = string("old");
  back[string("kept")] = string("k");
  in >> back;
  EXPECT_FALSE(in.fail());
  EXPECT_EQ(back.changes, 1);
  EXPECT_EQ(back.get_count(), 4);
  EXPECT_EQ(back[string("two")], string("2\0x", 3));
  EXPECT_EQ(back[string("kept")], "k");
  // Written newest first (three, two, one); the read adds them in that order, so the newest of
  // the read ones is "one" (two existed already and keeps its place).
  std::vector<std::string> order;
  for (auto it = back.begin(); it != back.end(); ++it) order.push_back(it->m_element1.c_str());
  EXPECT_EQ(order, (std::vector<std::string>{"one", "three", "kept", "two"}));

  // id to int.
  map<id, const id&, int, int> ids;
  ids[id("alpha")] = -5;
  ids[id("beta")] = 1 << 20;
  const bytes ib = written(ids);
  memory_file g(nullptr, ib.data(), static_cast<memsize>(ib.size()));
  file::byte_istream iin(&g);
  map<id, const id&, int, int> ids_back;
  iin >> ids_back;
  EXPECT_FALSE(iin.fail());
  EXPECT_EQ(ids_back[id("alpha")], -5);
  EXPECT_EQ(ids_back[id("beta")], 1 << 20);
}

TEST(container_stream, a_map_stream_with_fewer_pairs_than_its_count_adds_them_without_notifying) {
  // A count of 3 and only two complete pairs (and half of a third).
  bytes b = written(int32(3));
  write_to(b, string("a"));
  write_to(b, string("1"));
  write_to(b, string("b"));
  write_to(b, string("2"));
  write_to(b, string("c"));
  memory_file f(nullptr, b.data(), static_cast<memsize>(b.size()));
  file::byte_istream in(&f);
  counted_map m;
  in >> m;
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(m.get_count(), 2);
  EXPECT_EQ(m[string("a")], "1");
  EXPECT_EQ(m[string("b")], "2");
  EXPECT_EQ(m.changes, 0);

  // Cut after every byte of a whole map: the complete pairs before the cut arrive, never more.
  map<string, const string&, string, const string&> whole;
  for (const char* k : {"k1", "k2", "k3"}) whole[string(k)] = string(k) + "v";
  const bytes all = written(whole);
  for (std::size_t cut = 0; cut < all.size(); ++cut) {
    memory_file g(nullptr, all.data(), static_cast<memsize>(cut));
    file::byte_istream gin(&g);
    counted_map part;
    gin >> part;
    EXPECT_TRUE(gin.fail());
    EXPECT_EQ(part.changes, 0);
    EXPECT_LE(part.get_count(), 2);
    for (auto it = part.begin(); it != part.end(); ++it) EXPECT_EQ(it->m_element2, it->m_element1 + "v");
  }
}

TEST(container_stream, size_keys_hash_as_their_components_ored) {
  EXPECT_EQ(hash_key(::size(2, 1)), 3u);
  EXPECT_EQ(hash_key(::size(3, 0)), 3u);
  EXPECT_EQ(hash_key(::size(1, 2)), 3u);
  map<::size, const ::size&, int, int> m;
  m[::size(2, 1)] = 1;
  m[::size(3, 0)] = 2;
  m[::size(1, 2)] = 3;
  EXPECT_EQ(m.get_count(), 3);
  EXPECT_EQ(m[::size(3, 0)], 2);
}

TEST(container_stream, sorted_arrays_write_in_sorted_order_and_stay_searchable_after_any_read) {
  int_sort_array a;
  for (int v : {40, -2, 17, 5}) a.add(v);
  const bytes b = written(a);
  bytes expected = written(int32(4));
  for (int v : {-2, 5, 17, 40}) write_to(expected, int32(v));
  EXPECT_EQ(b, expected);

  for (std::size_t cut = 0; cut <= b.size(); ++cut) {
    SCOPED_TRACE(cut);
    memory_file f(nullptr, b.data(), static_cast<memsize>(cut));
    file::byte_istream in(&f);
    int_sort_array back;
    back.add(100);
    back.add(-100);
    int pos = 0;
    ASSERT_TRUE(back.binary_search(100, pos));  // the index is valid before the read
    in >> back;
    EXPECT_EQ(in.fail(), cut < b.size());
    if (back.get_size() == 2) {
      EXPECT_LT(cut, 2u + 4u);  // the count alone, or more than the bytes left hold
      continue;
    }
    ASSERT_EQ(back.get_size(), 4);
    // Whatever arrived, every element is found through the sort index.
    for (int i = 0; i < back.get_size(); ++i) EXPECT_TRUE(back.binary_search(back[i], pos)) << back[i];
    for (int k = 1; k < 4; ++k) EXPECT_LE(back.sorted_at(k - 1), back.sorted_at(k));
    if (cut == b.size()) {
      for (int v : {-2, 5, 17, 40}) EXPECT_TRUE(back.binary_search(v, pos)) << v << " in " << ::testing::PrintToString(int_contents(back));
    }
  }
}

enum class hint { one = 1, three = 3, five = 5 };

std::vector<int> values_of(const flags<hint>& f) { return int_contents(f.values()); }

TEST(container_stream, flag_sets_write_ascending_and_read_back) {
  flags<hint> f;
  f.set(hint::five);
  f.set(hint::one);
  f.set(hint::three);
  bytes expected = written(int32(3));
  for (int v : {1, 3, 5}) write_to(expected, int32(v));
  EXPECT_EQ(written(f), expected);

  memory_file m(nullptr, expected.data(), static_cast<memsize>(expected.size()));
  file::byte_istream in(&m);
  flags<hint> back;
  back.set(hint::three);
  in >> back;
  EXPECT_FALSE(in.fail());
  EXPECT_EQ(values_of(back), (std::vector<int>{1, 3, 5}));
  EXPECT_TRUE(back.is_set(hint::five));

  // Values as they come: out of order and repeated, yet lookups find them.
  bytes crafted = written(int32(3));
  for (int v : {5, 1, 5}) write_to(crafted, int32(v));
  memory_file c(nullptr, crafted.data(), static_cast<memsize>(crafted.size()));
  file::byte_istream cin(&c);
  flags<hint> odd;
  cin >> odd;
  EXPECT_EQ(odd.get_count(), 3);
  EXPECT_TRUE(odd.is_set(hint::one));
  EXPECT_TRUE(odd.is_set(hint::five));
  EXPECT_TRUE(odd.unset(hint::five));
  EXPECT_EQ(values_of(odd), std::vector<int>{1});

  // A stream that fails after the count leaves that many elements; those not read keep what the
  // array held.
  bytes cut = written(int32(3));
  write_to(cut, int32(9));
  memory_file k(nullptr, cut.data(), static_cast<memsize>(cut.size()));
  // Three values of one byte each do not fit in the one byte left: refused as a whole.
  file::byte_istream kin(&k);
  flags<hint> partial;
  partial.set(hint::one);
  kin >> partial;
  EXPECT_TRUE(kin.fail());
  EXPECT_EQ(values_of(partial), std::vector<int>{1});

  // A count that fits, then a value cut inside: the set has three slots, the unread ones are
  // new and 0.
  write_to(cut, int32(9));
  cut.push_back(0x01);
  memory_file k2(nullptr, cut.data(), static_cast<memsize>(cut.size()));
  file::byte_istream k2in(&k2);
  flags<hint> partial2;
  partial2.set(hint::one);
  k2in >> partial2;
  EXPECT_TRUE(k2in.fail());
  EXPECT_EQ(values_of(partial2), (std::vector<int>{0, 9, 9}));
}

class flag_listener : public signalizable {
public:
  void on_flag(signal_details* details) {
    auto* record = dynamic_cast<flag_change_signalization*>(details);
    values.push_back(record == nullptr ? -1 : record->m_value);
  }
  std::vector<int> values;
};

TEST(container_stream, flags_ex_announces_each_change) {
  flags_ex<hint> f;
  flag_listener listener;
  f.m_signal.connect(&listener, &flag_listener::on_flag);
  EXPECT_TRUE(f.set(hint::three));
  EXPECT_FALSE(f.set(hint::three));
  EXPECT_EQ(listener.values, std::vector<int>{3});
  EXPECT_FALSE(f.unset(hint::five));
  EXPECT_EQ(listener.values.size(), 1u);
  listener.values.clear();
  // A toggle reaches the announcing set or unset and announces once more itself.
  EXPECT_TRUE(f.toggle(hint::five));
  EXPECT_TRUE(f.toggle(hint::five));
  EXPECT_EQ(listener.values, (std::vector<int>{5, 5, 5, 5}));
  listener.values.clear();
  flags<hint> other;
  other.set(hint::one);
  other.set(hint::three);
  EXPECT_EQ(f.add(other), 1);
  EXPECT_EQ(listener.values, std::vector<int>{1});
  listener.values.clear();
  EXPECT_TRUE(f.clear());
  EXPECT_TRUE(listener.values.empty());

  // The stream form is that of the flag set.
  f.set(hint::five);
  f.set(hint::one);
  flags<hint> plain;
  plain.set(hint::one);
  plain.set(hint::five);
  EXPECT_EQ(written(static_cast<const flags<hint>&>(f)), written(plain));
  f.m_signal.disconnect(&listener);
}

std::vector<std::string> texts_of(const string_list& l) {
  std::vector<std::string> out;
  for (auto* n = l.get_head(); n != nullptr; n = n->next) out.emplace_back(n->value.c_str(), static_cast<std::size_t>(n->value.get_length()));
  return out;
}

TEST(container_stream, string_lists_round_trip_and_append) {
  stringl l;
  l.add_tail(string("first"));
  l.add_tail(string());
  l.add_tail(string("nul\0inside", 10));
  l.add_tail(string(std::string(300, 'x').c_str()));
  const bytes b = written(l);
  memory_file f(nullptr, b.data(), static_cast<memsize>(b.size()));
  file::byte_istream in(&f);
  stringl back;
  in >> back;
  EXPECT_FALSE(in.fail());
  EXPECT_EQ(texts_of(back), texts_of(l));

  f.seek_to_begin();
  file::byte_istream again(&f);
  stringl more;
  more.add_tail(string("zero"));
  again >> more;
  EXPECT_EQ(more.get_count(), 5);
  EXPECT_EQ(texts_of(more).front(), "zero");

  // Cut after every byte: the strings read before the cut stay, each whole.
  for (std::size_t cut = 0; cut < b.size(); ++cut) {
    memory_file g(nullptr, b.data(), static_cast<memsize>(cut));
    file::byte_istream gin(&g);
    stringl part;
    gin >> part;
    EXPECT_TRUE(gin.fail());
    const std::vector<std::string> got = texts_of(part);
    const std::vector<std::string> want = texts_of(l);
    ASSERT_LT(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]);
  }
}

TEST(container_stream, huge_counts_from_a_source_of_unknown_size_size_nothing_up_front) {
  // A count of 2^31 - 1, then two small ints: every reader takes what arrives and fails.
  bytes b = written(int32(0x7FFFFFFF));
  write_to(b, int32(7));
  write_to(b, int32(3));
  auto run = [&](auto& target) {
    pipe_file pipe(b);
    file::byte_istream in(&pipe);
    ASSERT_FALSE(in.remaining_known());
    in >> target;
    EXPECT_TRUE(in.fail());
  };
  counted_int_array ia;
  ia.add(1);
  run(ia);
  EXPECT_EQ(int_contents(ia), (std::vector<int>{7, 3}));
  EXPECT_EQ(ia.changes, 1);
  array<bool> ba;
  run(ba);
  int_sort_array sa;
  run(sa);
  ASSERT_EQ(sa.get_size(), 2);
  EXPECT_EQ(sa.sorted_at(0), 3);
  EXPECT_EQ(sa.sorted_at(1), 7);
  flags<int> fl;
  run(fl);
  EXPECT_EQ(int_contents(fl.values()), (std::vector<int>{3, 7}));
  stringl sl;
  run(sl);
  counted_map m;
  run(m);
  EXPECT_EQ(m.changes, 0);
}

TEST(container_stream, memory_files_are_made_by_the_factory_and_carry_stream_forms) {
  object* made = default_factory().create(nullptr, get_type_record<memory_file>());
  ASSERT_NE(made, nullptr);
  smart_pointer<memory_file> f(dynamic_cast<memory_file*>(made));
  ASSERT_TRUE(f.is_set());
  array<int> a;
  a.add(12);
  {
    file::byte_ostream out(f.get());
    out << a;
  }
  f->seek(0, file::seek_begin);
  file::byte_istream in(f.get());
  array<int> back;
  in >> back;
  EXPECT_EQ(int_contents(back), std::vector<int>{12});
}

}  // namespace
