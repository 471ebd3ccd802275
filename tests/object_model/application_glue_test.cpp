// The small framework members of the lowest layer: application_bias and its receiver, job, the
// shared system-library table, the shell folders, the COM stream of a buffer and text resources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "containers/smart_pointer.h"
#include "multithreading/signal.h"
#include "object_model/application_bias.h"
#include "object_model/factory.h"
#include "account/interactive.h"
#include "object_model/library.h"
#include "object_model/memory/memory.h"
#include "object_model/module.h"
#include "object_model/resource_text.h"
#include "platform/com/com_stream.h"
#include "platform/shell/shell.h"

namespace {

// Checks small framework pieces one by one: option sets and their signal receiver, the shared
// library table, folder look-up, a COM stream over a buffer, and credential requests. Tests that
// need the module running derive from this fixture, which starts it before the test body and ends
// it afterwards; the others run without it. Where a call has to overwrite or clear a value, the
// test often puts a recognisable one there first.
class module_scope : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(module_init()); }
  void TearDown() override { module_term(); }
};

TEST(application_bias, defaults_copies_and_the_factory) {
  application_bias fresh;
  EXPECT_TRUE(fresh.m_set["SessionSynchronizedInput"].get_bool());
  EXPECT_TRUE(fresh.m_set["NativeWindowFocus"].get_bool());
  EXPECT_EQ(fresh.m_flags, 0u);

  application_bias changed;
  changed.m_flags = 6;
  changed.m_set["NativeWindowFocus"] = false;
  changed.m_set["extra"] = 3;
  // The copy must carry all three changes: the flags, a default option that was turned off, and an
  // option that has no default.
  application_bias copy(changed);
  EXPECT_EQ(copy.m_flags, 6u);
  EXPECT_FALSE(copy.m_set["NativeWindowFocus"].get_bool());
  EXPECT_EQ(copy.m_set["extra"].int32(), 3);
  application_bias assigned;
  assigned = changed;
  application_bias& same = assigned;
  // The reference makes source and target the same object, so an assignment that cleared its
  // target before copying would lose the options.
  assigned = same;  // itself: nothing changes
  EXPECT_EQ(assigned.m_flags, 6u);
  EXPECT_EQ(assigned.m_set["extra"].int32(), 3);

  // Registered cloneable with the process types: made with defaults, cloned with its options.
  object context;
  smart_pointer<application_bias> made;
  made.alloc(&context);
  ASSERT_TRUE(made.is_set());
  EXPECT_TRUE(made->m_set["SessionSynchronizedInput"].get_bool());
  // Changed after creation, so a clone that was merely made anew with defaults would show 0 and
  // not 9.
  made->m_flags = 9;
  // The factory's result is cast to the expected class; an object of any other class would become
  // null and stop the test at the next line.
  smart_pointer<application_bias> clone(dynamic_cast<application_bias*>(default_factory().clone(made.get())));
  ASSERT_TRUE(clone.is_set());
  EXPECT_NE(clone.get(), made.get());
  EXPECT_EQ(clone->m_flags, 9u);
}

class bias_receiver : public application_bias::callback {
public:
  void on_call_signal(quelm::application_signal_details* details) override {
    ++calls;
    last = details;
  }
  int calls = 0;
  // Starts as a non-null marker that is never dereferenced, so a null stored by the callback can
  // be told from no call at all.
  quelm::application_signal_details* last = reinterpret_cast<quelm::application_signal_details*>(1);
};

TEST(application_bias, callback_hears_the_bias_signal_with_an_application_record) {
  // The word class is needed because the C library's signal function hides the type of the same
  // name.
  class ::signal bias_signal;
  bias_receiver receiver;
  receiver.bind(nullptr, bias_signal);
  quelm::application_signal_details record(&bias_signal);
  bias_signal.emit(&record);
  EXPECT_EQ(receiver.calls, 1);
  EXPECT_EQ(receiver.last, &record);
  // A record of another class arrives as null.
  signal_details other(&bias_signal);
  // The receiver is still called, so a handler has to expect null details.
  bias_signal.emit(&other);
  EXPECT_EQ(receiver.calls, 2);
  EXPECT_EQ(receiver.last, nullptr);
}

TEST(job, starts_with_state_zero) {
  job work;
  EXPECT_EQ(work.get_state(), 0);
  work.set_state(3);
  EXPECT_EQ(work.get_state(), 3);
}

TEST_F(module_scope, shared_libraries_are_loaded_once_and_kept) {
  quelm::library* shlwapi = open_shared_library("shlwapi");
  ASSERT_NE(shlwapi, nullptr);
  // The same pointer comes back, so callers share one entry and none of them may treat it as its
  // own.
  EXPECT_EQ(open_shared_library("shlwapi"), shlwapi);
  EXPECT_TRUE(shlwapi->is_opened());
  EXPECT_NE(shlwapi->raw_get("SHCreateMemStream"), nullptr);
  EXPECT_EQ(shlwapi->raw_get("NoSuchEntry"), nullptr);
  // The typed look-ups answer null for a module that lacks the function.
  EXPECT_EQ(shlwapi->get_proc("SHCreateMemStream"), shlwapi->raw_get("SHCreateMemStream"));
  // This library does not export the functions behind these look-ups, so null here is the normal
  // answer and callers must test for it.
  EXPECT_EQ(shlwapi->get_wts_shutdown_system(), nullptr);
  EXPECT_EQ(shlwapi->get_cred_ui_prompt(), nullptr);
  EXPECT_EQ(shlwapi->get_cred_unpack_buffer(), nullptr);
  EXPECT_EQ(shlwapi->get_cred_ui_parse_user_name(), nullptr);

  // A library that cannot be loaded stays in the table unopened and is not tried again.
  quelm::library* missing = open_shared_library("zelq-no-such-library");
  ASSERT_NE(missing, nullptr);
  EXPECT_FALSE(missing->is_opened());
  // The failed load keeps its error text, and the entry stays usable: look-ups on it answer null.
  EXPECT_FALSE(missing->get_message().is_empty());
  EXPECT_EQ(missing->get_proc("SHCreateMemStream"), nullptr);
  EXPECT_EQ(open_shared_library("zelq-no-such-library"), missing);
  EXPECT_EQ(open_shared_library(nullptr), nullptr);
}

TEST(shared_library, none_before_the_module_is_set_up) {
  // The expectation holds only while the module is down, so the test steps aside if something else
  // has started it.
  if (module_initialized()) GTEST_SKIP() << "another test keeps the module running";
  EXPECT_EQ(open_shared_library("shlwapi"), nullptr);
}

TEST(special_folder, known_and_unknown_folders) {
  const char* previous = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("XDG_CONFIG_HOME", "/tmp/zelq-special-folder-test", 1);
  string folder("stale");
  EXPECT_TRUE(get_special_folder_path(folder, CSIDL_APPDATA));
  EXPECT_EQ(std::string(folder.c_str()), "/tmp/zelq-special-folder-test");
  folder = "stale";
  // An unknown folder number gives false and also empties the string, so no earlier path is left
  // behind.
  EXPECT_FALSE(get_special_folder_path(folder, 0x7FFF));
  EXPECT_TRUE(folder.is_empty());
  // The environment belongs to the whole process, so the old state is put back for later tests,
  // including the case where the variable was not set.
  if (previous != nullptr) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(module_scope, a_buffer_gives_a_com_stream_over_a_copy_of_its_bytes) {
  memory empty;
  // A buffer without bytes gives no stream, so callers must check for null.
  EXPECT_EQ(empty.create_istream(), nullptr);

  memory block;
  block.assign("abcdef", 6);
  IStream* stream = block.create_istream();
  ASSERT_NE(stream, nullptr);
  block.assign("zzzzzz", 6);  // the stream has its own copy
  char read[8] = {};
  ULONG got = 0;
  // Eight bytes are asked for and six are there: the read delivers the six and says S_FALSE, which
  // is a short read and not an error.
  EXPECT_EQ(stream->Read(read, 8, &got), S_FALSE);
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(std::string(read, got), "abcdef");
  STATSTG stat{};
  // STATFLAG_NONAME leaves the name out, so there is no string for the caller to free.
  EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 6u);
  EXPECT_EQ(stat.type, STGTY_STREAM);
  // The count falls to 0, so the caller held the only reference and had to release it.
  EXPECT_EQ(stream->Release(), 0u);
}

TEST(resource_text, a_missing_resource_reads_as_the_empty_string) {
  EXPECT_TRUE(read_resource_as_string(65000, "NOSUCHTYPE").is_empty());
}

// Answers every request with fixed credentials and counts the requests it saw.
class answering_user : public user::interactive {
public:
  bool on_credentials_request(const char* title, const char*, string& user_name, string& password) override {
    ++asked;
    // Kept as a copy, so the test can look at it after the request is over.
    seen_title = title;
    user_name = "ann";
    password = "pw";
    return true;
  }
  int asked = 0;
  std::string seen_title;
};

TEST(interactive, asks_the_handler_or_itself_and_without_asking_has_nothing_stored) {
  answering_user self, handler;
  user::interactive plain;
  string name, password;
  // The handler passed in is asked in place of the object itself, which as a plain interactive has
  // no answer.
  EXPECT_TRUE(plain.request_credentials("Sign in", "to the mail server", name, password, true, &handler));
  EXPECT_EQ(handler.asked, 1);
  EXPECT_EQ(handler.seen_title, "Sign in");
  EXPECT_EQ(std::string(name.c_str()), "ann");
  // Without a handler the object's own override answers.
  EXPECT_TRUE(self.request_credentials("Again", nullptr, name, password, true));
  EXPECT_EQ(self.asked, 1);
  EXPECT_FALSE(plain.request_credentials("Sign in", "x", name, password, true));  // nobody to ask

  // With false as the last argument nobody may be asked: the count stays at 1 and both strings
  // come back empty, so an answer from an earlier call cannot pass for a stored one.
  EXPECT_FALSE(self.request_credentials("Stored", "x", name, password, false));
  EXPECT_EQ(self.asked, 1);
  EXPECT_TRUE(name.is_empty());
  EXPECT_TRUE(password.is_empty());
}

}  // namespace
