// Process utilities: the integer progress mapped onto a range, launching through the shell, a
// resource copied into memory, whole-file writes that replace a file through a renamed temporary,
// the error number, values handed to the system and the simple exception.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "multithreading/thread.h"
#include "object_model/exception/exception.h"
#include "object_model/memory/memory.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "quelm/application.h"
#include "quelm/process_utilities.h"
#include "quelm/thread_utilities.h"
#include "streams/file_helpers.h"

namespace {

namespace fs = std::filesystem;

// Gives the same value and range for whatever index is asked, so a test steers it by assigning the
// fields. set_scalar accepts any number without a check, so a refused value has to be refused by
// int_progress before it gets here.
class range_source : public scalar_source {
public:
  void set_scalar(int32, int64 v, int64) override { value = v; }
  int64 get_scalar_minimum(int32) const override { return minimum; }
  int64 get_scalar(int32) const override { return value; }
  int64 get_scalar_maximum(int32) const override { return maximum; }
  int64 minimum = 0;
  int64 maximum = 200;
  int64 value = 0;
};

class recorded_progress : public quelm::progress_listener {
public:
  void on_progress(double v) override { values.push_back(v); }
  std::vector<double> values;
};

TEST(IntProgress, ReportsTheRateMappedOntoItsRange) {
  range_source source;
  recorded_progress listener;
  smart_pointer<quelm::int_progress> progress(adopt_new(new quelm::int_progress()));
  EXPECT_EQ(progress->m_start, 0.0);
  EXPECT_EQ(progress->m_end, 1.0);
  // With the default output range of 0.0 to 1.0, 50 in a source range of 0 to 200 is a quarter of
  // the way and is reported as 0.25.
  progress->set_handles(&source, 7, &listener);
  progress->m_scalar = 50;
  // Binding again replaces the output range: 100 of 200 is half way, so 0.5 + 0.5 * 0.5 gives
  // 0.75. Neither call to set_handles reports anything itself, or the list below would be longer.
  progress->set_handles(&source, 7, &listener, 0.5, 1.0);
  progress->m_scalar = 100;
  progress->m_scalar = 400;  // out of range: not set, not reported
  // An empty source range leaves no width to divide by. The rate then counts as complete, and the
  // end of the output range, 1.0, is reported.
  source.minimum = source.maximum = 5;
  progress->m_scalar = 5;
  EXPECT_EQ(listener.values, (std::vector<double>{0.25, 0.75, 1.0}));
  // Another scalar of the source is not the watched one.
  progress->on_set_scalar(&source, 8, 0, 0);
  EXPECT_EQ(listener.values.size(), 3u);
}

TEST(IntProgress, SetValueAndStepMoveTheScalarAndReport) {
  range_source source;
  source.minimum = 10;
  source.maximum = 20;
  recorded_progress listener;
  smart_pointer<quelm::int_progress> progress(adopt_new(new quelm::int_progress()));
  // The output range equals the source range here, so each report is the scalar itself: 15 is
  // reported as 15.0, and the step to 16 as 16.0.
  progress->set_handles(&source, 3, &listener, 10.0, 20.0);
  progress->set_value(15);
  EXPECT_EQ(source.value, 15);
  progress->set_value(21);  // outside the range: nothing
  EXPECT_EQ(source.value, 15);
  progress->step();
  EXPECT_EQ(source.value, 16);
  // Written straight into the source, past the progress object, so this change adds no report to
  // the list checked at the end.
  source.value = 20;
  progress->step();  // at the maximum: nothing
  EXPECT_EQ(source.value, 20);
  EXPECT_EQ(listener.values, (std::vector<double>{15.0, 16.0}));
  // Unbound, it changes and reports nothing.
  smart_pointer<quelm::int_progress> unbound(adopt_new(new quelm::int_progress()));
  unbound->step();
  unbound->set_value(1);
  unbound->on_changed(0);
}

TEST(ProcessUtilities, ShellExecuteStartsTheProgramAndGivesItsId) {
  uint32 id = 0;
  EXPECT_TRUE(quelm::shell_execute("true", "", nullptr, 1, false, &id));
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(quelm::shell_execute("true", nullptr, nullptr, 1, false, nullptr));
  // The id still holds the non-zero number from the first launch, so the 0 checked next shows that
  // a failed launch overwrites it.
  EXPECT_FALSE(quelm::shell_execute("/nonexistent/program", "", nullptr, 1, false, &id));
  EXPECT_EQ(id, 0u);
  EXPECT_FALSE(quelm::shell_execute("", "", nullptr, 1, false, nullptr));
}

TEST(ProcessUtilities, ResourceThatCannotBeLoadedLeavesTheMemoryAlone) {
  memory block;
  block.allocate(3);
  quelm::load_resource_to_memory(block, nullptr);
  // The result of the lookup is handed on unchecked, as a caller might do. The block must keep its
  // 3 bytes, which shows that it is not resized before there is a resource to copy.
  quelm::load_resource_to_memory(block, FindResourceA(nullptr, "#9999", "NONE"));
  EXPECT_EQ(block.get_size(), 3u);
}

TEST(ProcessUtilities, RaisingThePriorityAnswersWhatTheSystemAllowed) {
  const bool raised = quelm::raise_thread_priority();
  // Whether the priority may be raised depends on the rights of the account running the test, so
  // both answers pass. Only a refusal has more to show: the reason must be in the last error, read
  // before another call can change it.
  if (!raised) {
    EXPECT_EQ(GetLastError(), 1314u);  // ERROR_PRIVILEGE_NOT_HELD
  }
}

TEST(WholeFileWrites, ReplaceTheFileThroughAWrittenThroughRename) {
  // The process id in the name keeps test runs at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("app_services_write_" + std::to_string(::getpid()));
  const fs::path target = folder / "config/skiplet/preference.json";
  // The test creates none of the parent folders, so this first write has to make them. With -1 as
  // the length the whole text is written, as the read-back below shows for the second write.
  ASSERT_TRUE(file::write_file_contents(target.c_str(), "{\"a\":1}", -1));
  ASSERT_TRUE(file::write_file_contents(target.c_str(), "{\"b\":22}", -1));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "{\"b\":22}");
  // Nothing but the file is left in its folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(target.parent_path())) ++entries;
  // A temporary file left behind by either write would be counted here as a second entry.
  EXPECT_EQ(entries, 1);

  // The flag still answers a failed rename as one.
  EXPECT_FALSE(MoveFileExA((folder / "missing").c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  const fs::path source = folder / "next";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is moved.
  std::ofstream(source) << "next";
  EXPECT_TRUE(MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_FALSE(fs::exists(source));
  fs::remove_all(folder);
}

}  // namespace

// ---- the error number and values handed to the system ---------------------------------------

namespace {

TEST(ProcessErrno, SetAndReadBack) {
  for (int value : {0, 2, 80}) {
    quelm::set_errno(value);
    EXPECT_EQ(quelm::get_errno(), value);
  }
}

class forward_system : public quelm::system {
public:
  bool take_forwarded(int64 first, int64 second) override {
    taken.emplace_back(first, second);
    return true;
  }
  std::vector<std::pair<int64, int64>> taken;
};

TEST(ForwardToSystem, ReachesTheSystemOfTheThreadsApplicationOnly) {
  forward_system sys;
  // With no thread object there is no way to an application and its system, so the call returns 0
  // and the recorder stays empty.
  EXPECT_EQ(quelm::forward_to_system(1, 2), 0) << "a thread without a framework thread object";
  EXPECT_TRUE(sys.taken.empty());

  quelm::application app;
  app.set_system(&sys);
  ::thread worker(&app);
  ::object* previous = get_thread_object();
  // The system is looked up from the current thread object through its application, so the worker
  // only has to be installed here; it is never started.
  set_thread_object(&worker);
  // The recorder answers true and the result is still 0, as it was without a thread object. The
  // return value does not tell whether the pair arrived; only the recorded list does.
  EXPECT_EQ(quelm::forward_to_system(3, -4), 0);
  // Restored before the ASSERT below, which leaves the test on failure; otherwise the thread would
  // keep a pointer to a destroyed worker.
  set_thread_object(previous);
  ASSERT_EQ(sys.taken.size(), 1u);
  EXPECT_EQ(sys.taken[0], std::make_pair(int64{3}, int64{-4}));
}

TEST(SimpleException, ThrownWithOrWithoutText) {
  quelm::application app;
  try {
    quelm::throw_simple_exception(&app, "told");
    FAIL();
  } catch (const simple_exception& e) {
    string text;
    e.get_error_message(text);
    // Searched for rather than compared, so the message may carry more than the given text.
    EXPECT_NE(std::string(text.c_str()).find("told"), std::string::npos) << text.c_str();
  }
  EXPECT_THROW(quelm::throw_simple_exception(&app), simple_exception);
}

}  // namespace
