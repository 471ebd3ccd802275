// The key-value protocol: registration, the value forms a server converts between, a server
// that stores nothing (no endless ring), keys, result sets in their stream form, column
// definitions from XML and the trigger streams.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "database/client.h"
#include "database/data_trigger_stream.h"
#include "database/fields.h"
#include "streams/byte_stream.h"
#include "streams/istream.h"
#include "streams/ostream.h"
#include "xml/document.h"
#include "xml/node.h"

namespace {

// Stores the bytes of the stream form by key text: the one form a concrete server must give.
class memory_server : public database::server {
public:
  using database::server::data_server_load;
  using database::server::data_server_save;
  // Drains the stream in pieces of up to 256 bytes until a read gives 0, then replaces the value
  // under the key. Overriding one overload hides the base's others of that name, hence the
  // using-declarations above.
  bool data_server_save(database::client* c, const database::id& key, file::istream& stream, database::update_hint*) override {
    std::string bytes;
    char buffer[256];
    for (memsize n; (n = stream.read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    values[name(c, key)] = bytes;
    ++saves;
    return true;
  }
  // A missing key returns false before anything is written, so the caller's stream stays
  // untouched.
  bool data_server_load(database::client* c, const database::id& key, file::ostream& stream, database::update_hint*) override {
    const auto found = values.find(name(c, key));
    if (found == values.end()) return false;
    stream.write(found->second.data(), found->second.size());
    return true;
  }
  // With a client the key gets that client's prefix, and without one it is the bare key text. The
  // characters are copied into the std::string before the temporary they come from is gone.
  static std::string name(database::client* c, const database::id& key) {
    return c != nullptr ? c->calc_data_key(key).c_str() : key.get_text().c_str();
  }
  std::map<std::string, std::string> values;
  // Counts successful saves, which lets the stream tests tell one store from a repeated one.
  int saves = 0;
};

TEST(data_client, UnboundClientAnswersFalseAndLeavesOutputs) {
  database::client c;
  string text("kept");
  int n = 7;
  EXPECT_FALSE(c.data_save(database::id("k"), "v"));
  EXPECT_FALSE(c.data_load(database::id("k"), text));
  EXPECT_FALSE(c.data_load(database::id("k"), n));
  EXPECT_STREQ(text.c_str(), "kept");
  EXPECT_EQ(n, 7);
  // Binding to no server is accepted as a success and leaves the client unbound.
  EXPECT_TRUE(c.initialize_data_client(nullptr));
  EXPECT_EQ(c.m_data_server, nullptr);
}

TEST(data_client, ValuesRoundTripThroughEveryForm) {
  memory_server s;
  database::client c;
  c.initialize_data_client(&s);
  // Quotes and SQL words have to come back unchanged, as plain data.
  EXPECT_TRUE(c.data_save(database::id("text"), "it's \"a\" DROP TABLE"));
  EXPECT_TRUE(c.data_save(database::id("wide"), u"wide text"));
  EXPECT_TRUE(c.data_save(database::id("five"), 5));
  // 2 to the power of 40 doesn't fit in 32 bits, so any narrowing on the way would show.
  EXPECT_TRUE(c.data_save(database::id("big"), int64{1} << 40));
  EXPECT_TRUE(c.data_save(database::id("yes"), true));
  string text;
  EXPECT_TRUE(c.data_load(database::id("text"), text));
  EXPECT_STREQ(text.c_str(), "it's \"a\" DROP TABLE");
  EXPECT_TRUE(c.data_load(database::id("wide"), text));
  EXPECT_STREQ(text.c_str(), "wide text");
  // The stored form remembers its type: 5 is refused as a string, yet loads as a bool, where a
  // non-zero number is true.
  EXPECT_FALSE(c.data_load(database::id("five"), text));  // an integer is no string
  bool flag = false;
  EXPECT_TRUE(c.data_load(database::id("five"), flag));
  EXPECT_TRUE(flag);
  int64 big = 0;
  EXPECT_TRUE(c.data_load(database::id("big"), big));
  EXPECT_EQ(big, int64{1} << 40);
  EXPECT_FALSE(s.data_server_get(&c, database::id("missing"), nullptr).is_set());
  // The client has no data id of its own, so its keys start with "(null)".
  EXPECT_TRUE(s.values.count("(null).text"));
}

// A server that overrides no storage form answers false instead of recursing for ever.
TEST(data_client, ServerWithoutStorageAnswersFalse) {
  database::server bare;
  database::client c;
  c.initialize_data_client(&bare);
  var v;
  EXPECT_FALSE(c.data_save(database::id("k"), 1));
  EXPECT_FALSE(c.data_load(database::id("k"), v));
  memory_file f;
  file::byte_stream stream(&f);
  // The stream object serves for both directions, so the casts choose which overload is called.
  EXPECT_FALSE(c.data_save(database::id("k"), static_cast<file::istream&>(stream)));
  EXPECT_FALSE(c.data_load(database::id("k"), static_cast<file::ostream&>(stream)));
}

TEST(data_client, RegistrationAndServerLifetime) {
  // Held by pointer so that the server can be destroyed while its client is still alive.
  auto s = std::make_unique<memory_server>();
  database::client a;
  a.initialize_data_client(s.get());
  // Binding to the same server twice must leave a single registration.
  a.initialize_data_client(s.get());
  EXPECT_EQ(s->get_count(), 1);
  // Forces a duplicate entry past the normal registration. remove_client must take out both and
  // return how many it removed.
  s->m_clients.push_back(&a);
  EXPECT_EQ(s->remove_client(&a), 2);
  // Registered again so that the server's destructor finds the client and clears its pointer.
  // Otherwise the save below would go through a dangling pointer.
  s->add_client(&a);
  s.reset();
  EXPECT_EQ(a.m_data_server, nullptr);
  EXPECT_FALSE(a.data_save(database::id("k"), 1));
}

TEST(data_keys, EqualityEmptinessAndText) {
  EXPECT_TRUE(database::id("name") == database::id("name"));
  // The text "5" and the number 5 are different keys, even though they read the same as text.
  EXPECT_FALSE(database::id("5") == database::id(::id(5)));
  EXPECT_TRUE(database::id("").is_empty());
  // Zero is a valid numeric key; only a key with empty text counts as empty here.
  EXPECT_FALSE(database::id(::id(0)).is_empty());
  EXPECT_STREQ(database::id().get_text().c_str(), "(null)");
  database::client c;
  EXPECT_STREQ(c.calc_data_key(database::id("window")).c_str(), "(null).window");
  c.m_data_id = database::id("app");
  EXPECT_STREQ(c.calc_data_key(database::id("window")).c_str(), "app.window");
  // A text and a number are joined with a dot, while two numbers are added: 2 and 3 give 5, not
  // 2.3.
  EXPECT_STREQ((database::id("a") + database::id(::id(2))).get_text().c_str(), "a.2");
  EXPECT_STREQ((database::id(::id(2)) + database::id(::id(3))).get_text().c_str(), "5");
}

// Uses a negative number and both integer widths, so that a lost sign or type shows after a round
// trip. The literal with the NUL arrives as "two", because a plain C string ends there.
database::result_set sample_result() {
  database::result_set r;
  r.header.resize(2);
  r.header[0].name = "id";
  r.header[0].type = database::field_type_integer;
  r.header[0].first_number = 3;
  r.header[0].third_number = -4;
  r.header[1].name = "name";
  r.rows.push_back({var(1), var("one")});
  r.rows.push_back({var(int64{2}), var("two\0x")});
  return r;
}

TEST(result_sets, RoundTripAndCutStreams) {
  const database::result_set r = sample_result();
  memory_file f;
  {
    // The inner scope ends the output stream before the file's bytes are read back.
    file::byte_ostream out(&f);
    r.write(out);
  }
  database::result_set back;
  {
    memory_file in_file(nullptr, f.get_data(), f.get_size());
    file::byte_istream in(&in_file);
    back.read(in);
  }
  ASSERT_EQ(back.header.size(), 2u);
  EXPECT_STREQ(back.header[0].name.c_str(), "id");
  EXPECT_EQ(back.header[0].type, database::field_type_integer);
  EXPECT_EQ(back.header[0].first_number, 3);
  EXPECT_EQ(back.header[0].third_number, -4);
  ASSERT_EQ(back.rows.size(), 2u);
  // The value 2 would fit in an int, so this shows that the type is stored and not derived from
  // the value.
  EXPECT_EQ(back.rows[1][0].get_type(), var::type_int64);
  EXPECT_STREQ(back.rows[1][1].get_string().c_str(), "two");
  // Cut inside the rows: the header and the rows read so far stay.
  memory_file cut(nullptr, f.get_data(), f.get_size() - 3);
  file::byte_istream in(&cut);
  database::result_set partial;
  partial.read(in);
  EXPECT_EQ(partial.header.size(), 2u);
  // The three missing bytes belong to the second row, so the first must be there. Whether the cut
  // row is kept as well is left open.
  EXPECT_GE(partial.rows.size(), 1u);
}

TEST(field_definitions, FromXmlElements) {
  // Each case gives the expected size, then the type. A missing size becomes -1 and a missing type
  // 0, the same as integer; the type's name is recognised in capitals.
  const std::pair<const char*, std::pair<int, int>> cases[] = {
      {"<field name='a' size='10' type='TEXT'/>", {10, 1}},
      {"<field name='a' type='integer'/>", {-1, 0}},
      {"<field name='a' size='5'/>", {5, 0}},
  };
  for (const auto& [text, expected] : cases) {
    xml::document doc;
    // Has to stop the test on failure, because the root is dereferenced right after.
    ASSERT_TRUE(doc.load(text)) << text;
    database::field_definition_item item;
    item.load(*doc.get_root());
    EXPECT_STREQ(item.name.c_str(), "a");
    EXPECT_EQ(item.size, expected.first) << text;
    EXPECT_EQ(item.type, expected.second) << text;
  }
}

TEST(trigger_streams, WriteCommitThenReadBack) {
  memory_server s;
  database::client c;
  c.initialize_data_client(&s);
  {
    file::data_trigger_ostream out(&c, database::id("list"));
    out.write(int32{3});
    out.write(string("two"));
    out.write(true);
    EXPECT_TRUE(out.commit());
  }
  file::data_trigger_istream in(&c, database::id("list"));
  int32 a = 0;
  string b;
  bool flag = false;
  // The reads must follow the order and types of the writes: number, string, flag.
  in.read(a);
  in.read(b);
  in.read(flag);
  EXPECT_EQ(a, 3);
  EXPECT_STREQ(b.c_str(), "two");
  EXPECT_TRUE(flag);
  file::data_trigger_istream none(&c, database::id("absent"));
  // loaded() is how a reader tells a missing key from a stored value.
  EXPECT_FALSE(none.loaded());
  // Without a server the commit says so rather than passing for stored.
  database::client unbound;
  file::data_trigger_ostream lost(&unbound, database::id("k"));
  lost.write(int32{1});
  EXPECT_FALSE(lost.commit());
}

// The output stream's end stores what no commit stored: bytes written after a commit, or a
// stream never committed (also with nothing written); a commit of the final bytes is not
// repeated.
TEST(trigger_streams, TheEndStoresWhatNoCommitStored) {
  memory_server s;
  database::client c;
  c.initialize_data_client(&s);
  {
    file::data_trigger_ostream out(&c, database::id("late"));
    out.write(int32{1});
    EXPECT_TRUE(out.commit());
    // Written after the commit, so the end of the scope must save again. That save replaces the
    // value, so it has to carry both numbers, not just the new one.
    out.write(int32{2});
  }
  EXPECT_EQ(s.saves, 2);
  file::data_trigger_istream in(&c, database::id("late"));
  int32 first = 0;
  int32 second = 0;
  in.read(first);
  in.read(second);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  { file::data_trigger_ostream empty(&c, database::id("empty")); }
  EXPECT_EQ(s.saves, 3);
  // at() throws for an unknown key, so this shows that an empty value was really stored under its
  // name.
  EXPECT_TRUE(s.values.at("(null).empty").empty());
  {
    file::data_trigger_ostream once(&c, database::id("once"));
    once.write(int32{5});
    EXPECT_TRUE(once.commit());
  }
  // Only one more than before: the commit stored the final bytes, and the end of the stream had
  // nothing to add.
  EXPECT_EQ(s.saves, 4);
}

}  // namespace
