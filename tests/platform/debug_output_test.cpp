// Debug output reaches the installed sink, UTF-16 text arrives as UTF-8.
#include "platform/debug/debug.h"

#include <gtest/gtest.h>

TEST(DebugOutput, RecorderCapturesNarrowAndWideText) {
  platform::debug_recorder recorder;
  OutputDebugStringA("log:exception");
  OutputDebugStringW(u" \u65e5\U0001F600");
  OutputDebugStringW(u"\xD800!");  // unpaired surrogate
  EXPECT_EQ(recorder.text(), "log:exception \xE6\x97\xA5\xF0\x9F\x98\x80\xEF\xBF\xBD!");
}

TEST(DebugOutput, RecordersNestAndRestore) {
  platform::debug_recorder outer;
  {
    platform::debug_recorder inner;
    OutputDebugStringA("inner");
    EXPECT_EQ(inner.text(), "inner");
  }
  OutputDebugStringA("outer");
  EXPECT_EQ(outer.text(), "outer");
}
