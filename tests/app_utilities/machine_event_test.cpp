// Machine events: the record's layout and its bounds, commands appended to the document, and the
// pending event handled once with its flag cleared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "object_model/exception/exception.h"
#include "quelm/application.h"
#include "quelm/machine_event.h"
#include "xml/document.h"
#include "xml/node.h"

namespace {

// Gives each test its own temporary folder. SetUp only names the file in a deeper folder that does
// not exist yet, so tests that do not use put_bytes also rely on the writing code to create the
// folders.
class MachineEvent : public ::testing::Test {
protected:
  void SetUp() override {
    // Must be a writable array, because mkdtemp replaces the six X characters in place.
    char folder[] = "/tmp/zelq_machine_event_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root = folder;
    file = root + "/machine/event/machine_event.bin";
  }
  void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }
  void put_bytes(const std::string& bytes) {
    std::system(("mkdir -p '" + root + "/machine/event'").c_str());
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the test reads it.
    std::ofstream(file, std::ios::binary) << bytes;
  }
  std::string bytes_of() {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string root, file;
};

TEST_F(MachineEvent, RecordLayoutRoundTrips) {
  quelm::machine_event_data data;
  data.signalled = 1;
  data.reserved = 7;
  data.text = "<command/>";
  ASSERT_TRUE(quelm::machine_event_write(data, file.c_str()));
  // One byte each for the flag and the reserved value, then a four-byte length with the low byte
  // first, then the text with its terminator. The length 0x0b is 11: ten characters plus the zero.
  // That makes 2 + 4 + 11 = 17 bytes, given explicitly because the literal contains zeros.
  EXPECT_EQ(bytes_of(), std::string("\x01\x07\x0b\x00\x00\x00<command/>\0", 17));
  quelm::machine_event_data back;
  ASSERT_TRUE(quelm::machine_event_read(back, file.c_str()));
  EXPECT_EQ(back.signalled, 1);
  EXPECT_EQ(back.reserved, 7);
  EXPECT_STREQ(back.text.c_str(), "<command/>");
}

TEST_F(MachineEvent, LengthsFromTheFileAreBounded) {
  struct row {
    std::string bytes;
    bool read;
    int signalled;
    const char* text;
  };
  // The literals are split before "abc" because a hex escape would otherwise swallow those letters
  // as further digits. In the second row the length 10 covers nine letters and the zero, so
  // "trailing" is ignored. A bad length costs only the text: the read still succeeds and keeps the
  // flag.
  const row rows[] = {
      {std::string("\x01\x00", 2), true, 1, ""},                                    // no length at all
      {std::string("\x01\x00\x0a\x00\x00\x00" "abcdefghi\0" "trailing", 24), true, 1, "abcdefghi"},
      {std::string("\x01\x00\xff\xff\xff\x7f" "abc\0", 10), true, 1, ""},           // length past the end
      {std::string("\x01\x00\x03\x00\x00\x00" "abc", 9), true, 1, ""},              // no terminator
      {std::string("\x00\x00\x00\x00\x00\x00", 6), true, 0, ""},
  };
  for (const row& r : rows) {
    put_bytes(r.bytes);
    quelm::machine_event_data data;
    // Old content that must be gone after every read, including those that find no usable text.
    data.text = "stale";
    EXPECT_EQ(quelm::machine_event_read(data, file.c_str()), r.read);
    EXPECT_EQ(data.signalled, r.signalled);
    EXPECT_STREQ(data.text.c_str(), r.text);
  }
  quelm::machine_event_data data;
  data.signalled = 1;
  EXPECT_FALSE(quelm::machine_event_read(data, (root + "/missing.bin").c_str()));
  // A missing file also resets the flag, so an old 1 cannot pass for a pending event.
  EXPECT_EQ(data.signalled, 0);
}

TEST_F(MachineEvent, CommandsAppendToOneDocumentAndTheCentralHandlesThemOnce) {
  quelm::machine_event event(file.c_str());
  event.settle_ms = 0;
  smart_pointer<xml::document> source(adopt_new(new xml::document()));
  ASSERT_TRUE(source->load("<restart app=\"a\"/>"));
  ASSERT_TRUE(event.command(nullptr, source->get_root()));
  // The same element is sent twice on purpose: both copies must end up under one "command" root,
  // which gives the two children counted below.
  ASSERT_TRUE(event.command(nullptr, source->get_root()));
  quelm::machine_event_data data;
  ASSERT_TRUE(quelm::machine_event_read(data, file.c_str()));
  EXPECT_EQ(data.signalled, 1);
  smart_pointer<xml::document> written(adopt_new(new xml::document()));
  ASSERT_TRUE(written->load(data.text));
  string name;
  written->get_root()->get_name(name);
  EXPECT_STREQ(name.c_str(), "command");
  EXPECT_EQ(written->get_root()->get_children_count(), 2);

  quelm::machine_event_central central(nullptr, file.c_str());
  EXPECT_TRUE(central.begin());
  int handled = 0;
  std::string seen;
  const auto handler = [&](const quelm::machine_event_data& event_data) {
    ++handled;
    seen = event_data.text.c_str();
  };
  // The first check passes the event to the handler and clears the file, so the second finds the
  // flag at 0 and answers false without calling it.
  EXPECT_TRUE(central.check(handler));
  EXPECT_EQ(handled, 1);
  EXPECT_NE(seen.find("restart"), std::string::npos);
  // Handled events are cleared: the next start is not refused for the same event.
  EXPECT_FALSE(central.check(handler));
  EXPECT_EQ(handled, 1);
  ASSERT_TRUE(quelm::machine_event_read(data, file.c_str()));
  EXPECT_EQ(data.signalled, 0);
  EXPECT_TRUE(data.text.is_empty());
}

TEST_F(MachineEvent, AHandlerThatRaisesStillClearsTheEvent) {
  quelm::machine_event_data data;
  data.signalled = 1;
  data.text = "<command/>";
  ASSERT_TRUE(quelm::machine_event_write(data, file.c_str()));
  // The application's own handler has nothing to do with an event yet and says so.
  quelm::application app;
  quelm::machine_event_central central(&app, file.c_str());
  // Without a handler argument the event goes to the application, which raises. The flag must be
  // cleared all the same, or each later check would meet the same event and raise again.
  EXPECT_THROW(central.check(), todo);
  ASSERT_TRUE(quelm::machine_event_read(data, file.c_str()));
  EXPECT_EQ(data.signalled, 0);
  EXPECT_FALSE(central.check());
}

TEST(MachineEventLocation, WriterAndReaderShareTheUsersFolder) {
  const std::string where = quelm::machine_event_path().c_str();
  EXPECT_NE(where.find("/zelq/"), std::string::npos) << where;
  // 31 is the length of the expected ending, so the comparison covers exactly the tail of the
  // path.
  EXPECT_EQ(where.substr(where.size() - 31), "machine/event/machine_event.bin");
}

}  // namespace
