// The watched-object set and the log's printf entry point without a log.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "multithreading/ipc.h"
#include "quelm/live_signal.h"
#include "quelm/log_printf.h"

namespace {

// Checks three small pieces at their edges: a set of watched objects, printf-style logging with no
// log behind it, and a channel whose peer goes away. The tests share no state. The logging test
// borrows the process's standard output and puts it back, and the channel test puts the process id
// in its window names so that runs side by side do not meet.
TEST(LiveSignal, NullIsIgnoredAndCopiesShareTheObjects) {
  quelm::live_signal watched;
  watched.add(nullptr);
  EXPECT_EQ(watched.count(), 0u);
  smart_pointer<::object> one(adopt_new(new ::object()));
  watched.add(one.get());
  watched.add(one.get());
  EXPECT_EQ(watched.count(), 2u);
  quelm::live_signal copy(watched);
  EXPECT_EQ(copy.count(), 2u);
  EXPECT_EQ(copy.m_watched[1].get(), one.get());
}

TEST(LogPrintf, NoLogWritesToTheStandardOutput) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  // Text that stdio still holds from earlier output would otherwise land in the pipe and spoil the
  // comparison.
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(pipe_ends[1], 1);
  quelm::log_printf(nullptr, "value %d %s\n", 42, "ok");
  // A small non-null address counts as no log too, so it must be turned away before it is
  // dereferenced.
  quelm::log_printf(reinterpret_cast<quelm::log*>(4095), "%.1f\n", 2.5);
  dup2(saved, 1);
  close(saved);
  // Descriptor 1 already points back at the saved output, so this closes the last write end: with
  // nothing written, the read below returns 0 instead of blocking.
  close(pipe_ends[1]);
  char buffer[64] = {};
  const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer - 1);
  close(pipe_ends[0]);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "value 42 ok\n2.5\n");
}

TEST(IpcChannel, BothWindowsValidWhileTheirEndsLive) {
  const std::string base = "zelq-test-two-windows-" + std::to_string(::getpid());
  quelm::ipc::ipc channel;
  channel.m_find_tries = 1;
  EXPECT_FALSE(channel.channel_windows_valid());
  {
    quelm::ipc::rx peer;
    ASSERT_TRUE(peer.create((base + "-b").c_str()));
    ASSERT_TRUE(channel.open_a(base.c_str()));
    EXPECT_TRUE(channel.channel_windows_valid());
  }
  // The peer's window is gone: the channel is no longer whole, though its own window lives.
  EXPECT_TRUE(channel.m_rx.is_open());
  EXPECT_FALSE(channel.channel_windows_valid());
}

}  // namespace
