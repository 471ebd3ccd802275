// The system object's own services: its type map, objects by type id, the log and its report
// lines, the object lock, the start-up's file-system and crypto steps, the last waits of its exit,
// and the session's finalisation and exit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filesystem/file_system.h"
#include "multithreading/single_lock.h"
#include "object_model/factory.h"
#include "object_model/log/log.h"
#include "object_model/module.h"
#include "os/windows/crypto.h"
#include "platform/kernel/kernel.h"
#include "quelm/application.h"
#include "quelm/application_library.h"
#include "quelm/session.h"
#include "text/string_table.h"

namespace {

// The hook can run on whichever thread writes debug output while the test thread reads or clears
// the list, so g_system_lines is touched only under this lock.
std::mutex g_system_lines_lock;
std::vector<std::string> g_system_lines;
// Copies the text into a string of its own, so a captured line doesn't depend on the caller's
// buffer after the call.
void system_capture(const char* text) {
  std::lock_guard hold(g_system_lines_lock);
  g_system_lines.emplace_back(text);
}
// Matches by substring, so a test gives only the part it cares about. The lock is held for the
// whole scan because an append could move the vector's elements.
bool system_saw(const std::string& part) {
  std::lock_guard hold(g_system_lines_lock);
  for (const std::string& line : g_system_lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

struct system_object : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(module_init());
    previous = get_debug_output_hook();
    set_debug_output_hook(&system_capture);
    // Lines from an earlier test would otherwise satisfy a later system_saw.
    std::lock_guard hold(g_system_lines_lock);
    g_system_lines.clear();
  }
  void TearDown() override {
    // The hook goes back before the module ends, so what termination writes reaches the previous
    // hook and not the capture list.
    set_debug_output_hook(previous);
    module_term();
  }
  debug_output_function previous = nullptr;
};

// The destruction counter is static and never reset, so a test compares it with a value read
// beforehand instead of a fixed number.
class system_widget : virtual public ::object {
public:
  explicit system_widget(quelm::application* app = nullptr) : object(app) {}
  ~system_widget() override { ++destroyed; }
  static inline std::atomic<int> destroyed{0};
};

// Lets a test tell a request that is turned down quietly from one that the system treats as a
// failed allocation.
struct counting_errors : quelm::system {
  int allocation_errors = 0;
  void on_allocation_error(quelm::application*, type*) override { ++allocation_errors; }
};

TEST_F(system_object, TheTypeMapKeepsOneRecordPerClassAndAnswersByIdOnlyWhatItHolds) {
  counting_errors sys;
  type* first = sys.get_type_info(typeid(system_widget));
  EXPECT_EQ(sys.get_type_info(typeid(system_widget)), first);
  // Eight threads asking first for a class all get one record.
  std::vector<type*> seen(8, nullptr);
  {
    std::vector<std::thread> askers;
    // Each thread writes only its own element of a vector that was sized beforehand, so no lock is
    // needed, and the results are read only after the joins. The class asked for is
    // counting_errors because system_widget already has its record from the lines above.
    for (std::size_t i = 0; i < seen.size(); ++i)
      askers.emplace_back([&sys, &seen, i] { seen[i] = sys.get_type_info(typeid(counting_errors)); });
    for (auto& t : askers) t.join();
  }
  for (type* record : seen) EXPECT_EQ(record, seen[0]);
  EXPECT_EQ(sys.get_type_info(first->get_raw_id()), first);

  // The record must be registered as creatable before alloc_by_id can make anything from its id.
  sys.factory().set_creatable<system_widget>(first);
  smart_pointer<::object> made(sys.alloc_by_id(&sys, first->get_raw_id()));
  EXPECT_NE(dynamic_cast<system_widget*>(made.get()), nullptr);
  // An empty id reaches no factory; an id the map does not hold makes nothing either.
  for (const ::id& nothing : {::id(), ::id::empty(), ::id(""), ::id(0), ::id("no such class")}) {
    EXPECT_EQ(sys.alloc_by_id(&sys, nothing), nullptr) << nothing.to_string().c_str();
  }
  // All five ids above answered null without reaching on_allocation_error, so a miss is not
  // reported as a failed allocation.
  EXPECT_EQ(sys.allocation_errors, 0);
  // A factory-made object goes back through its class's pool.
  const int before = system_widget::destroyed.load();
  ::object* floating = sys.create_object(&sys, first);
  ASSERT_NE(floating, nullptr);
  // No holder ever took this object, so discard is what ends it. The widget in made is still alive
  // here, which is why the counter rises by exactly one.
  sys.discard(floating);
  EXPECT_EQ(system_widget::destroyed.load(), before + 1);
}

// A log that cannot be set up once more.
struct refusing_log_system : quelm::system {
  quelm::log* create_log() override {
    auto* made = adopt_new(new quelm::log(this));
    // The log is already set up under one name when it is handed over, so the system's own set-up
    // of it is the second one and fails.
    made->initialize("taken");
    return made;
  }
};

TEST_F(system_object, AFailedLogSetUpLeavesNoLog) {
  refusing_log_system sys;
  ASSERT_NE(sys.log(), nullptr);
  // With a log in place the set-up succeeds. Once that log is released, the next call has to take
  // one from create_log, fails on it, and must leave log() null instead of keeping a log it could
  // not set up.
  EXPECT_TRUE(sys.initialize_log("zelqlog"));
  sys.m_plog.release();
  EXPECT_FALSE(sys.initialize_log("zelqlog"));
  EXPECT_EQ(sys.log(), nullptr);
}

TEST_F(system_object, ReportLinesNameTheirFileAndTagAndKeepPercentSigns) {
  quelm::system sys;
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quelm_report_" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "trace.txt") << "1";
  quelm::log::settings traced;
  traced.trace_file = (folder / "trace.txt").string();
  traced.temp_folder = folder.string();
  sys.m_plog = adopt_new(new quelm::log(&sys, traced));
  sys.m_plog->initialize("report");
  const struct {
    const char* file;
    const char* tag;
    const char* line;
  } cases[] = {
      {"a.cpp", "disk", "a.cpp, disk: 100% full"},
      {nullptr, "disk", " disk: 100% full"},
      {"a.cpp", nullptr, " a.cpp: 100% full"},
      {nullptr, nullptr, " 100% full"},
  };
  for (const auto& c : cases) {
    {
      // Cleared for each case because " 100% full" is also a substring of the lines of the other
      // three. The check after the loop relies on it too: ": 100% full" occurs in earlier cases
      // and must be absent from the last.
      std::lock_guard hold(g_system_lines_lock);
      g_system_lines.clear();
    }
    // The format turns 100 and "full" into "100% full". Formatting that result a second time would
    // read "% f" as a conversion, so the expected lines also show that the text is formatted once.
    EXPECT_FALSE(sys.report(0, c.file, 7, c.tag, "%d%% %s", 100, "full"));
    EXPECT_TRUE(system_saw(c.line)) << c.line;
  }
  // With neither, no separator stands before the text.
  EXPECT_FALSE(system_saw(": 100% full"));
  EXPECT_TRUE(sys.report(2, "a.cpp", 7, nullptr, "%s", "x"));
  // Without a log the reporter answers.
  sys.m_plog.release();
  // The same call answered true while a log was held, and a first argument of 0 answered false
  // even with one.
  EXPECT_FALSE(sys.report(2, "a.cpp", 7, nullptr, "%s", "x"));
  std::filesystem::remove_all(folder);
}

TEST_F(system_object, TheObjectLockWaitsForItsHolder) {
  quelm::system sys;
  sys.defer_create_mutex();
  std::atomic<bool> held{false};
  std::thread holder([&] {
    single_lock lock(sys.get_mutex());
    // Set only once the lock is taken, so when the test thread leaves its spin loop the mutex is
    // surely held.
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  while (!held) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  smart_pointer<::object> context(adopt_new(new system_widget(&sys)));
  ::object* raw = context.get();
  const int64 before = raw->get_ref_count();
  EXPECT_TRUE(sys.wait_object_lock(context));
  // The holder sleeps 300 ms from about the moment start is read. Asking for 200 leaves 100 ms for
  // the delay between the flag and the clock reading.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  // Whatever references the wait takes on its context must be given back by the time it returns.
  EXPECT_EQ(raw->get_ref_count(), before);
  holder.join();
  EXPECT_TRUE(sys.wait_object_lock());
}

// ---- start-up steps ------------------------------------------------------------------------------

class failing_file_system : public ::file::system {
public:
  // The object base is virtual, so this most derived class has to construct it itself.
  explicit failing_file_system(quelm::application* app = nullptr) : object(app), ::file::system(app) {}
  bool initialize() override { return false; }
};

// A null from create_crypto makes that one start-up step fail on demand, and post_quit answers
// true without doing anything.
struct startup_system : quelm::system {
  bool no_crypto = false;
  ::object* create_crypto() override { return no_crypto ? nullptr : quelm::system::create_crypto(); }
  bool post_quit() override { return true; }
};

TEST_F(system_object, AFileSystemThatCannotStartStopsTheStartUpBeforeTheFolders) {
  startup_system sys;
  // Registered under the base class's record, so the start-up gets this class when it asks for a
  // file system.
  sys.factory().set_creatable<failing_file_system>(get_type_record<::file::system>());
  EXPECT_FALSE(sys.process_initialize());
  EXPECT_TRUE(system_saw("failed to initialize file-system"));
  EXPECT_TRUE(system_saw("system.cpp("));
  EXPECT_TRUE(sys.m_pdir_system.is_null());
  EXPECT_EQ(sys.m_psession, nullptr);
}

TEST_F(system_object, TheStartUpNeedsItsCryptoServiceAndAPlainSystemHasTheInterface) {
  {
    startup_system sys;
    sys.no_crypto = true;
    EXPECT_FALSE(sys.process_initialize());
    EXPECT_TRUE(sys.m_pcrypto.is_null());
    // The steps before it ran: the file system knows the module it serves.
    ASSERT_TRUE(sys.m_pfile_system.is_set());
    EXPECT_TRUE(sys.m_pfile_system->module_path().has_char());
    // With both waits at zero the exit does not linger for threads or the session. The exit also
    // runs after a start-up that stopped halfway.
    sys.exit_thread_wait_ms = 0;
    sys.exit_session_wait_ms = 0;
    sys.exit_application();
  }
  startup_system sys;
  ASSERT_TRUE(sys.process_initialize());
  EXPECT_NE(dynamic_cast<::crypto::crypto*>(sys.m_pcrypto.get()), nullptr);
  // Ties the test to the name of the program it is built into; renaming that program means
  // changing this text.
  EXPECT_STREQ(sys.get_module_path().title().c_str(), "test_quelm");
  // The language step brings the localised string tables.
  EXPECT_TRUE(sys.initialize1());
  EXPECT_NE(dynamic_cast<quelm::str*>(sys.m_pstr.get()), nullptr);
  sys.exit_thread_wait_ms = 0;
  sys.exit_session_wait_ms = 0;
  sys.exit_application();
}

// A framework thread that runs until it is told to quit.
struct lingering : quelm::application {
  std::atomic<bool> ended{false};
  // Goes straight to the thread's pre_run and so bypasses the application's own.
  bool pre_run() override { return ::thread::pre_run(); }
  int32 main() override {
    while (get_run()) Sleep(10);
    // Reached only after get_run turns false, so the flag shows that main left its loop on request
    // and was not cut off.
    ended = true;
    return 0;
  }
};

TEST_F(system_object, TheFinalisationAsksDependentsAndThenEveryOtherThreadToEnd) {
  startup_system sys;
  sys.finalize_dependent_wait_ms = 5000;
  sys.finalize_thread_wait_ms = 5000;
  smart_pointer<lingering> dependent(adopt_new(new lingering()));
  ASSERT_TRUE(dependent->begin_synch());
  sys.register_dependent(dependent.get());
  EXPECT_TRUE(sys.finalize_hook());
  // The hook is only relied on to ask the dependent to end, so the test does the waiting.
  EXPECT_TRUE(dependent->wait(duration::milliseconds(5000)).succeeded());
  EXPECT_TRUE(dependent->ended);
  sys.unregister_dependent(dependent.get());
  smart_pointer<lingering> other(adopt_new(new lingering()));
  ASSERT_TRUE(other->begin_synch());
  EXPECT_TRUE(sys.finalize());
  // Read without a wait or join, so finalize itself must have waited for the thread to end.
  EXPECT_TRUE(other->ended);
}

// ---- the session ---------------------------------------------------------------------------------

TEST_F(system_object, TheSessionReleasesEveryLibraryAndDetachesItsApplicationsAndAnswersZero) {
  quelm::system sys;
  smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
  session->m_psystem = &sys;
  quelm::application app;
  app.m_psession = session.get();
  sys.set_application("a", &app);
  sys.m_psession = session.get();
  smart_pointer<quelm::application_library> library(adopt_new(new quelm::application_library(&app)));
  session->m_libraries[&app]["lib/a"] = library;
  session->m_libraries[&app]["lib/b"] = adopt_new(new quelm::application_library(&app));
  const int64 held = library->get_ref_count();
  EXPECT_TRUE(session->finalize_hook());
  // The library had two holders, the local pointer and its map entry, and only the entry's
  // reference is dropped. The map keeps its keys with null pointers.
  EXPECT_EQ(library->get_ref_count(), held - 1);
  for (auto& [owner, libraries] : session->m_libraries)
    for (auto& [name, entry] : libraries) EXPECT_TRUE(entry.is_null()) << name;
  // Whatever its application part answers, the session answers 0.
  session->exit_done = true;
  session->exit_result = -5;
  EXPECT_EQ(session->exit_application(), 0);
  EXPECT_EQ(app.m_psession, nullptr);
  EXPECT_EQ(sys.m_psession, session.get());
  // The exit leaves the system's pointer to the session in place. The session's local holder is
  // declared after sys and so is destroyed first, hence the pointer is cleared by hand.
  sys.m_psession = nullptr;
}

}  // namespace
