// The message-box hook.
#include "text/unicode/message_box.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Carries what the callback saw back to the test, because the callback has no argument for user
// data.
std::string g_seen;

int recording_box(void* owner, const char* text, const char* caption, uint32 type) {
  g_seen = std::string(text) + "|" + caption + "|" + std::to_string(type) + (owner ? "|owned" : "");
  return 6;  // the "yes" button
}

TEST(MessageBox, CallbackReceivesTheCallAndItsAnswerIsReturned) {
  int owner = 0;
  // The callback is shared by the whole process, so the test sets it back to null before it ends.
  set_message_box_callback(recording_box);
  EXPECT_EQ(message_box(&owner, "Quit?", "Skiplets", 4), 6);
  EXPECT_EQ(g_seen, "Quit?|Skiplets|4|owned");
  set_message_box_callback(nullptr);
  EXPECT_EQ(get_message_box_callback(), nullptr);
  EXPECT_EQ(message_box(nullptr, "x", "y", 0), 0);  // no windowing layer: the failure value

  char buffer[64] = "/opt/zelq/";
  // Appends in place: 10 characters plus 15 and the terminator fit the 64 bytes. A null buffer is
  // accepted below.
  append_installer_name(buffer);
  EXPECT_STREQ(buffer, "/opt/zelq/app.install.exe");
  append_installer_name(nullptr);
}

}  // namespace
