// The notifications of a client: the two-way registration, the order of the transfer events,
// and the in-memory transfer target.
#include <gtest/gtest.h>

#include "ftp_peers.h"

namespace {

using namespace ftp_test;

// Covers which objects stay linked to each other, what a listener hears of a transfer, and how a
// memory stream hands out its data. event_log turns the callbacks it overrides into lines of text
// in order of arrival, so a run of three transfers can be compared as one vector. The registration
// test needs no server, the event test talks to pyftpd, and the stream test uses neither client
// nor server. Listeners are passed to attach as plain pointers and remain owned by the test.
class event_log : public ftp::notification {
public:
  void download_starting(const string& remote, const string& local, int64 size) override {
    events.push_back("download starting " + std::string(remote.c_str()) + " " + local.c_str() + " " + std::to_string(size));
  }
  void download_finished(const string& remote, const string&, int64 size) override {
    events.push_back("download finished " + std::string(remote.c_str()) + " " + std::to_string(size));
  }
  void upload_starting(const string& local, const string& remote, int64 size) override {
    events.push_back("upload starting " + std::string(local.c_str()) + " " + remote.c_str() + " " + std::to_string(size));
  }
  void upload_finished(const string&, const string& remote, int64 size) override {
    events.push_back("upload finished " + std::string(remote.c_str()) + " " + std::to_string(size));
  }
  void receive_started() override { events.push_back("receive started"); }
  void receive_finished(int64 total) override { events.push_back("receive finished " + std::to_string(total)); }
  std::vector<std::string> events;
};

TEST(FtpNotifications, EachSideListsTheOtherOnceAndWhicheverGoesFirstLeavesBoth) {
  sockets::socket_handler handler;
  smart_pointer<ftp::client_socket> first(adopt_new(new ftp::client_socket(handler, "/")));
  smart_pointer<ftp::client_socket> second(adopt_new(new ftp::client_socket(handler, "/")));
  {
    // Declared inside the block, after both clients, so it is destroyed while they still live and
    // has to take itself off their lists.
    ftp::output log;
    EXPECT_TRUE(first->attach(&log));
    EXPECT_FALSE(first->attach(&log));
    EXPECT_FALSE(first->attach(nullptr));
    EXPECT_TRUE(second->attach(&log));
    // The repeated and the null attach return false and add nothing: the client counts one
    // observer, the log its two clients.
    EXPECT_EQ(first->get_observers().get_count(), 1);
    EXPECT_EQ(log.get_count(), 2);
    EXPECT_TRUE(first->detach(&log));
    EXPECT_FALSE(first->detach(&log));
    EXPECT_EQ(log.get_count(), 1);
    // Linked again so that the log still has two clients to leave when the block ends.
    EXPECT_TRUE(first->attach(&log));
  }
  // The log is gone: neither client keeps a pointer to it.
  EXPECT_EQ(first->get_observers().get_count(), 0);
  EXPECT_EQ(second->get_observers().get_count(), 0);
  ftp::output survivor;
  {
    // The opposite order: here the client goes first and the surviving log must drop from 1 to 0.
    smart_pointer<ftp::client_socket> short_lived(adopt_new(new ftp::client_socket(handler, "/")));
    short_lived->attach(&survivor);
    EXPECT_EQ(survivor.get_count(), 1);
  }
  EXPECT_EQ(survivor.get_count(), 0);
}

TEST(FtpNotifications, TransfersAreAnnouncedAndConcludedWhateverTheirOutcome) {
  scratch root("events");
  write_file(root.path("f.txt"), "12345");
  pyftpd server(root.dir());
  client_fixture f;
  event_log events;
  f.client->attach(&events);
  ASSERT_TRUE(f.logon(server.port()));
  // pyftpdlib answers SIZE only in binary type: the size is asked after TYPE I.
  ftp::output_stream got(string("\r\n"), string("memory"));
  ASSERT_TRUE(f.client->receive_file(string("/f.txt"), got, ftp::representation(ftp::representation::type_image)));
  // The failed download still gives a starting and a finished line, both with size 0, but no
  // receive lines between them.
  EXPECT_FALSE(f.client->receive_file(string("/missing"), got, ftp::representation(ftp::representation::type_image)));
  ftp::output_stream source(string("\r\n"), string("memory"));
  source.set_data(string("abc"));
  f.client->set_resume(false);
  ASSERT_TRUE(f.client->send_file(source, string("/up.txt"), ftp::representation(ftp::representation::type_image)));
  EXPECT_EQ(read_file(root.path("up.txt")), "abc");
  // Comparing the whole vector also catches an extra, missing or swapped event.
  EXPECT_EQ(events.events, (std::vector<std::string>{"download starting /f.txt memory 5", "receive started",
                                                     "receive finished 5", "download finished /f.txt 5",
                                                     "download starting /missing memory 0",
                                                     "download finished /missing 0", "upload starting memory /up.txt 3",
                                                     "upload finished /up.txt 3"}));
  f.client->detach(&events);
}

TEST(FtpNotifications, TheMemoryTargetGivesOnlyLinesWithTheirLineEnd) {
  ftp::output_stream stream(string("\r\n"), string("LIST"));
  stream.set_data(string("a\r\nb\r\nlast"));
  string line;
  ASSERT_TRUE(stream.read_line(line));
  EXPECT_STREQ(line.c_str(), "a");
  ASSERT_TRUE(stream.read_line(line));
  EXPECT_STREQ(line.c_str(), "b");
  // The unfinished line is refused but not consumed, so rest() still returns it.
  EXPECT_FALSE(stream.read_line(line));
  EXPECT_STREQ(stream.rest().c_str(), "last");
  char bytes[4] = {};
  int32 count = 0;
  stream.rewind();
  // Offset 2 of the ten bytes is the first line feed, so three bytes from there are line feed, b,
  // carriage return. local_size() still gives all 10.
  stream.set_start_position(2);
  stream.fill_send_buffer(bytes, 3, count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::string(bytes, 3), "\nb\r");
  EXPECT_EQ(stream.local_size(), 10);
}

}  // namespace
