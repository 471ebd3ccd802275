// The module search order and its messages, the priority tables and the installer mutex.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filesystem/dir_locations.h"
#include "object_model/module.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_process.h"
#include "platform/kernel/kernel_std_handles.h"
#include "platform/user/user.h"
#include "quelm/library_loader.h"
#include "quelm/simple_app.h"
#include "quelm/thread_utilities.h"

namespace {

// The stub and the trace hook are plain function pointers and cannot capture anything, so they
// share these globals with the tests. SetUp clears them before each test of the fixture.
std::vector<std::string> g_loader_tried;
std::string g_loader_found;
std::string g_loader_trace;

// Stands in for the system loader: it records each path and succeeds only on an exact match with
// g_loader_found. While that is empty, every attempt fails with error 126, the number the messages
// must quote. The returned address is just a non-null marker and must not be used as a module.
void* loader_stub(const char* path) {
  g_loader_tried.emplace_back(path);
  if (g_loader_found == path) return reinterpret_cast<void*>(0x1000);
  SetLastError(126);
  return nullptr;
}

// Collects all pieces of trace output in one string, so a test can search for text without knowing
// how it was split into calls.
void loader_trace(const char* text) { g_loader_trace += text; }

class LibraryLoader : public ::testing::Test {
protected:
  void SetUp() override {
    g_loader_tried.clear();
    g_loader_found.clear();
    g_loader_trace.clear();
    quelm::set_library_load_function(loader_stub);
    saved_hook = get_debug_output_hook();
    set_debug_output_hook(loader_trace);
  }
  void TearDown() override {
    // Null takes the stub out again; RealSharedLibraryIsFoundAndItsSymbolResolves depends on that,
    // as it loads a system library.
    quelm::set_library_load_function(nullptr);
    set_debug_output_hook(saved_hook);
  }
  // Joins a folder and a name, adding a slash only where one is needed: "/a" and "/a/" both give
  // "/a/mod.so", and an empty folder gives the bare name.
  static std::string folder_of(const file::path& folder, const std::string& name) {
    std::string text = folder.c_str();
    if (!text.empty() && text.back() != '/') text += '/';
    return text + name;
  }
  debug_output_function saved_hook = nullptr;
};

// A start code other than zero ends main() at the first start step with that code, so a test can
// run the application's beginning without the rest.
class scripted_probe_app : virtual public quelm::simple_app {
public:
  int32 pre_start() override { return start_code; }
  int32 start_code = 0;
};

TEST_F(LibraryLoader, ExtensionRulesForTheFirstAttempt) {
  struct row {
    const char* name;
    const char* first;
  };
  // Only a dot after the last separator counts as an extension, and both slashes separate. So
  // "foo.bar" is kept, while "dir.d/foo" gets ".so" because its dot belongs to the folder.
  const row rows[] = {{"foo", "foo.so"}, {"foo.bar", "foo.bar"}, {"dir.d/foo", "dir.d/foo.so"}, {"a\\b.c\\lib", "a\\b.c\\lib.so"}};
  for (const row& r : rows) {
    g_loader_tried.clear();
    string message;
    EXPECT_EQ(quelm::node_library_open(r.name, message), nullptr);
    // The name, then the two module folders; no long-path forms.
    ASSERT_EQ(g_loader_tried.size(), 3u) << r.name;
    EXPECT_EQ(g_loader_tried[0], r.first);
    for (const std::string& tried : g_loader_tried) EXPECT_EQ(tried.find("\\\\?\\"), std::string::npos) << tried;
  }
  EXPECT_STREQ(quelm::node_library_module_path("lib").c_str(), "lib.so");
}

TEST_F(LibraryLoader, DebugFilesAreRefusedWithoutTrace) {
  // The mixed case shows that the extension is compared without regard to case. The refusal comes
  // before any load attempt, and the old message is still emptied.
  for (const char* name : {"x.PDB", "x.Ilk", "y.lib", "z.exp"}) {
    string message = "old";
    EXPECT_EQ(quelm::node_library_open(name, message), nullptr);
    EXPECT_TRUE(message.is_empty());
  }
  EXPECT_TRUE(g_loader_tried.empty());
  EXPECT_TRUE(g_loader_trace.empty());
}

TEST_F(LibraryLoader, FoundInTheLowestLayerFolderAfterTwoFailures) {
  const std::string top = folder_of(dir::dorv_module_folder(), "mod.so");
  const std::string lowest = folder_of(dir::quelm_module_folder(), "mod.so");
  g_loader_found = lowest;
  string message;
  EXPECT_NE(quelm::node_library_open("mod", message), nullptr);
  const std::vector<std::string> expected = {"mod.so", top, lowest};
  // If both module folders are the same, the second attempt already succeeds and only two paths
  // are recorded. The list of three applies only to different folders; the message check below
  // uses the last path tried and holds either way.
  if (top != lowest) {
    EXPECT_EQ(g_loader_tried, expected);
  }
  EXPECT_EQ(std::string(message.c_str()), "node_library_open Success opening " + g_loader_tried.back());
  EXPECT_NE(g_loader_trace.find("\n\nGoing to load library (1) mod.so\n"), std::string::npos);
  EXPECT_NE(g_loader_trace.find("node_library_open Success opening "), std::string::npos);
  // The two failed attempts before the success leave no failure text in the trace.
  EXPECT_EQ(g_loader_trace.find("failed with"), std::string::npos);
}

TEST_F(LibraryLoader, EveryFailureIsToldInOrder) {
  string message;
  EXPECT_EQ(quelm::node_library_open("none", message), nullptr);
  const std::string text = message.c_str();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The system's error text follows the number and is left open.
  EXPECT_EQ(text.rfind("node_library_open Failed opening none.so\n (1) LoadLibraryW none.so failed with (126) ", 0), 0u) << text;
  std::size_t at = 0;
  ASSERT_EQ(g_loader_tried.size(), 3u);
  for (int i = 1; i <= 3; ++i) {
    const std::string line = "\n (" + std::to_string(i) + ") LoadLibraryW " + g_loader_tried[i - 1] + " failed with (126) ";
    const std::size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found + line.size();
  }
  EXPECT_NE(g_loader_trace.find(text + "\n\n"), std::string::npos);
}

TEST_F(LibraryLoader, NarrowVariantMessages) {
  string message;
  g_loader_found = "here.so";
  EXPECT_NE(quelm::node_library_open_zelq("here.so", message), nullptr);
  EXPECT_STREQ(message.c_str(), "__node_library_open_zelq Successfully Loaded here.so");
  EXPECT_EQ(quelm::node_library_open_zelq("gone.so", message), nullptr);
  EXPECT_EQ(std::string(message.c_str()).rfind("__node_library_open_zelq Failed to Load gone.so with error (126)", 0), 0u);
  EXPECT_NE(g_loader_trace.find("\n\nGoing to load library (2) gone.so"), std::string::npos);
  EXPECT_FALSE(quelm::node_library_close(nullptr));
}

TEST(LibraryLoaderPlatform, RealSharedLibraryIsFoundAndItsSymbolResolves) {
  string message;
  // Runs outside the fixture and so uses the real loader. The ".6" counts as an extension, so the
  // name is tried as it stands, without ".so" added.
  void* module = quelm::node_library_open("libm.so.6", message);
  ASSERT_NE(module, nullptr) << message.c_str();
  EXPECT_STREQ(message.c_str(), "node_library_open Success opening libm.so.6");
  EXPECT_NE(quelm::node_library_raw_get(module, "cos"), nullptr);
  EXPECT_TRUE(quelm::node_library_close(module));
}

TEST(ThreadPriorities, Tables) {
  struct row {
    int32 framework;
    uint32 priority_class;
  };
  // The values sit at the edges of the ranges: -1 gives no class, 0 and 1 are idle, 2 to 49 below
  // normal, and 50, 51 and 52 have a class each.
  const row classes[] = {{-1, 0}, {0, IDLE_PRIORITY_CLASS}, {1, IDLE_PRIORITY_CLASS}, {2, BELOW_NORMAL_PRIORITY_CLASS},
                         {48, BELOW_NORMAL_PRIORITY_CLASS}, {49, BELOW_NORMAL_PRIORITY_CLASS}, {50, NORMAL_PRIORITY_CLASS},
                         {51, ABOVE_NORMAL_PRIORITY_CLASS}, {52, HIGH_PRIORITY_CLASS},
                         // Above "highest" the class stays high: real time would starve the machine.
                         {53, HIGH_PRIORITY_CLASS}, {99, HIGH_PRIORITY_CLASS}, {1000, HIGH_PRIORITY_CLASS}};
  for (const row& r : classes) EXPECT_EQ(quelm::framework_to_priority_class(r.framework), r.priority_class) << r.framework;
  EXPECT_EQ(quelm::priority_class_to_framework(IDLE_PRIORITY_CLASS), 1);
  EXPECT_EQ(quelm::priority_class_to_framework(BELOW_NORMAL_PRIORITY_CLASS), 49);
  EXPECT_EQ(quelm::priority_class_to_framework(NORMAL_PRIORITY_CLASS), 50);
  EXPECT_EQ(quelm::priority_class_to_framework(ABOVE_NORMAL_PRIORITY_CLASS), 51);
  EXPECT_EQ(quelm::priority_class_to_framework(HIGH_PRIORITY_CLASS), 52);
  // The two directions are not inverse: real time becomes 99, but 99 turns back into the high
  // class.
  EXPECT_EQ(quelm::priority_class_to_framework(REALTIME_PRIORITY_CLASS), 99);
  EXPECT_EQ(quelm::thread_priority_to_framework(-15), 1);
  // Thread priorities use a different scale: 0 is normal and 2 the highest ordinary level, so 3
  // already counts as time critical and gives 99.
  EXPECT_EQ(quelm::thread_priority_to_framework(3), 99);
  EXPECT_EQ(quelm::thread_priority_to_framework(0), 50);
  EXPECT_EQ(quelm::framework_to_thread_priority(-5), 0);
  EXPECT_EQ(quelm::framework_to_thread_priority(48), -2);
  EXPECT_EQ(quelm::framework_to_thread_priority(52), 2);
}

TEST(ThreadUtilities, MainThreadRegistryAndSlots) {
  quelm::register_current_thread_as_main();
  EXPECT_EQ(quelm::get_main_thread_id(), GetCurrentThreadId());
  quelm::tls_slot slot;
  ASSERT_TRUE(quelm::tls_alloc(slot));
  int value = 7;
  EXPECT_TRUE(quelm::tls_set(slot, &value));
  EXPECT_EQ(quelm::tls_get(slot), &value);
  EXPECT_TRUE(quelm::tls_free(slot));
  // A slot can be freed once; the second attempt is reported as a failure.
  EXPECT_FALSE(quelm::tls_free(slot));
}

TEST(ThreadUtilities, TheSimpleAppRecordsTheStandardHandles) {
  {
    // The inner scope destroys the application before the checks, which shows that the handle
    // records do not depend on its lifetime.
    scripted_probe_app app;
    app.start_code = 1;
    EXPECT_EQ(app.main(), 1);  // recorded before the first start step
  }
  EXPECT_TRUE(quelm::standard_output_record().valid);
  EXPECT_EQ(quelm::standard_output_record().handle, GetStdHandle(STD_OUTPUT_HANDLE));
  EXPECT_EQ(quelm::standard_error_record().handle, GetStdHandle(STD_ERROR_HANDLE));
  EXPECT_TRUE(quelm::standard_input_record().valid);
  EXPECT_TRUE(quelm::com_uninitialize_if_initialized());
}

TEST(ThreadUtilities, InputIsNeverJoinedWithTheThreadItself) {
  // Making the calling thread the main thread creates the case under test: attaching would join
  // its input with itself, and is refused with either argument.
  quelm::register_current_thread_as_main();
  EXPECT_FALSE(quelm::attach_to_main_thread_input());
  EXPECT_FALSE(quelm::attach_to_main_thread_input(false));
}

TEST(ThreadUtilities, PumpEndsAtQuit) {
  quelm::ensure_message_queue();
  // Posted before pumping, so the loop finds the quit message at once instead of waiting. The
  // pump's answer is the posted exit code.
  PostQuitMessage(0);
  EXPECT_EQ(quelm::pump_messages(), 0);
}

TEST(ThreadUtilities, SecondInstallerLockWhileTheFirstLivesAnswersZero) {
  quelm::mutex_holder* first = nullptr;
  ASSERT_EQ(quelm::installer_mutex_lock(first), 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(quelm::installer_running(), 1);
  quelm::mutex_holder* second = nullptr;
  EXPECT_EQ(quelm::installer_mutex_lock(second), 0);
  EXPECT_EQ(second, nullptr);
  // The holder keeps the mutex alive, so the installer counts as running until this call. Without
  // it the check below would still see 1.
  quelm::close_mutex_holder(first);
  EXPECT_EQ(quelm::installer_running(), 0);
  quelm::close_mutex_holder(nullptr);
}

}  // namespace
