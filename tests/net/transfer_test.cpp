// Transfer sockets against real peers on loopback: a read socket collects chunks in order, a
// write socket sends its buffer exactly once however often it is writable, the blocking datagram
// calls time out with their texts, and a link socket takes over a registered connection.
#include <gtest/gtest.h>

#include <string>

#include "net/sockets/socket_handler.h"
#include "net/sockets/transfer_socket.h"
#include "net/sockets/transfer_socket_exception.h"
#include "peer.h"

namespace transfer_test {

using namespace sockets;
using net_test::loopback;

template <class Done>
void run_until(socket_handler& h, Done done, int max_cycles = 1000) {
  for (int i = 0; i < max_cycles && !done(); ++i) h.select(0, 20000);
}

std::string buffer_text(::memory_file& f) {
  return std::string(reinterpret_cast<const char*>(f.get_data()), f.get_size());
}

// Sends three chunks with pauses between them, then closes.
std::string three_chunk_script() {
  return "import socket,sys,time\n"
         "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(4)\n"
         "print(s.getsockname()[1]); sys.stdout.close()\n"
         "while True:\n"
         "  c,_=s.accept()\n"
         "  for part in (b'first,', b'second,', b'third'):\n"
         "    c.sendall(part); time.sleep(0.1)\n"
         "  c.close()\n";
}

class collector : public base_socket::callback {
public:
  void OnRawData(base_socket*, const char* bytes, std::size_t count) override { got.append(bytes, count); }
  std::string got;
};

TEST(ReadSocket, ChunksLandInTheTransferBufferInOrder) {
  net_test::python_peer peer(three_chunk_script());
  ASSERT_GT(peer.port(), 0);
  socket_handler h(nullptr);
  smart_pointer<read_socket> r(adopt_new(new read_socket(h)));
  ASSERT_TRUE(r->open(loopback(peer.port())));
  h.add(r.get());
  run_until(h, [&] { return h.get_count() == 0; });
  EXPECT_EQ(buffer_text(r->transfer_buffer), "first,second,third");
  // Neither lines nor the input file: the buffer is the only copy.
  EXPECT_EQ(r->GetInputFile().get_size(), 0u);
}

TEST(WriteSocket, TheBufferIsSentOnceHoweverOftenTheSocketIsWritable) {
  net_test::python_peer peer(net_test::echo_server_script());
  ASSERT_GT(peer.port(), 0);
  socket_handler h(nullptr);
  smart_pointer<write_socket> w(adopt_new(new write_socket(h)));
  collector echo;
  w->SetCallback(&echo);
  // Large enough to wait in blocks: the socket is reported writable many times.
  std::string data(2500000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 977);
  w->transfer_buffer.write(data.data(), data.size());
  ASSERT_TRUE(w->open(loopback(peer.port())));
  h.add(w.get());
  run_until(h, [&] { return echo.got.size() >= data.size() && w->GetOutputLength() == 0; }, 4000);
  // Anything sent twice would come back after the first copy.
  run_until(h, [] { return false; }, 10);
  EXPECT_EQ(echo.got.size(), data.size());
  EXPECT_TRUE(echo.got == data);
  EXPECT_EQ(w->GetTransferOffset(), data.size());
  w->SetCloseAndDelete(true);
  run_until(h, [&] { return h.get_count() == 0; });
}

TEST(TransferSocket, BlockingCallsWaitTimeOutAndDescribeThemselves) {
  net_test::python_peer peer(net_test::echo_server_script());
  ASSERT_GT(peer.port(), 0);
  socket_handler h(nullptr);
  smart_pointer<transfer_socket> t(adopt_new(new transfer_socket(h)));
  ASSERT_TRUE(t->open(loopback(peer.port())));
  h.add(t.get());
  run_until(h, [&] { return t->IsConnected() && !t->CallOnConnect(); });
  ASSERT_TRUE(t->IsConnected());
  char buffer[64];
  ::net::address from;
  // Nothing waiting: a wait of 0 seconds gives up at once, with no Winsock code in the text.
  winsock::WSASetLastError(0);
  try {
    t->ReceiveDatagram(buffer, sizeof buffer, from, 0);
    ADD_FAILURE() << "no time-out";
  } catch (const transfer_socket_exception& e) {
    string text;
    e.GetDescription(text);
    EXPECT_STREQ(text.c_str(), "Receive timeout error");
    EXPECT_EQ(e.error_code, 0);
  }
  EXPECT_EQ(t->SendDatagram("ping", 4, loopback(peer.port()), 5), 4);
  ASSERT_TRUE(t->WaitReadable(5));
  EXPECT_EQ(t->ReceiveDatagram(buffer, sizeof buffer, from, 0), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  EXPECT_FALSE(t->WaitReadable(0));
  EXPECT_TRUE(t->WaitWritable(0));

  winsock::WSASetLastError(10054);
  const transfer_socket_exception with_code(nullptr, "SendDatagram");
  string text;
  with_code.Describe(text);
  EXPECT_STREQ(text.c_str(), "SendDatagram error 0x00002746");
  t->SetCloseAndDelete(true);
  run_until(h, [&] { return h.get_count() == 0; });
}

TEST(LinkSocket, TakesOverTheConnectionAndWhatWasLeftOfItsInput) {
  net_test::python_peer peer(net_test::echo_server_script());
  ASSERT_GT(peer.port(), 0);
  socket_handler h(nullptr);
  smart_pointer<tcp_socket> source(adopt_new(new tcp_socket(h)));
  collector before, after;
  source->SetCallback(&before);
  source->KeepInput();
  ASSERT_TRUE(source->open(loopback(peer.port())));
  h.add(source.get());
  source->write("hello ", 6);
  run_until(h, [&] { return before.got.size() >= 6; });
  ASSERT_EQ(before.got, "hello ");
  const winsock::SOCKET descriptor = source->GetSocket();

  smart_pointer<link_in_socket> linked = Link(*source);
  EXPECT_EQ(linked->partner, source.get());
  EXPECT_EQ(linked->GetSocket(), descriptor);
  EXPECT_EQ(source->GetSocket(), winsock::INVALID_SOCKET);
  EXPECT_EQ(buffer_text(linked->GetInputFile()), "hello ");
  EXPECT_TRUE(linked->IsConnected());
  linked->SetCallback(&after);
  linked->write("world", 5);
  run_until(h, [&] { return after.got.size() >= 5; });
  EXPECT_EQ(after.got, "world");
  EXPECT_EQ(before.got, "hello ");
  // The source is out of the handler and closes nothing when it goes.
  source = nullptr;
  linked->write("!", 1);
  run_until(h, [&] { return after.got.size() >= 6; });
  EXPECT_EQ(after.got, "world!");
  linked->SetCloseAndDelete(true);
  run_until(h, [&] { return h.get_count() == 0; });
  EXPECT_EQ(h.get_count(), 0);
}

}  // namespace transfer_test
