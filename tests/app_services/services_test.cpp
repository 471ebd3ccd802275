// The plain service on the thread pool, and an application's service control: its commands, the
// install and uninstall steps and the switches of its run.
#include "multithreading/service_base.h"
#include "multithreading/thread.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "object_model/module.h"
#include "os/os.h"
#include "platform/services/services.h"
#include "quelm/plain_service.h"
#include "quelm/service_control.h"
#include "values/property_set.h"

namespace {

// The worker runs begin_work on a pool thread while the test reads the counter, hence the atomic.
// The constructor names object itself because a virtual base is initialised by the most derived
// class.
class counting_service : public plain_service {
public:
  counting_service() : object(nullptr), service_base(nullptr), plain_service(nullptr) {}
  void begin_work() override { ++begun; }
  std::atomic<int> begun{0};
};

TEST(PlainService, RunsOnThePoolAndStopsWithinTheTimeOut) {
  smart_pointer<counting_service> service(adopt_new(new counting_service()));
  EXPECT_TRUE(service->start_work());
  // The worker is serving from just before it begins its work: wait for both.
  for (int i = 0; i < 400 && (!service->is_serving() || service->begun.load() == 0); ++i) Sleep(5);
  // The loop above gives up after about 400 * 5 ms = 2 s, so a service that never starts fails
  // here instead of hanging the test.
  EXPECT_TRUE(service->is_serving());
  EXPECT_EQ(service->begun.load(), 1);
  const wait_result result = service->stop_work();
  EXPECT_TRUE(result.signaled());
  EXPECT_FALSE(service->is_serving());
}

TEST(PlainService, StopOfAServiceNeverStartedWaitsTheWholeTimeOut) {
  smart_pointer<counting_service> service(adopt_new(new counting_service()));
  // Nothing sets the stop event of a service that was never started, so stop_work can only run
  // into its time-out. A short one keeps the test quick.
  service->stop_timeout_ms = 200;
  const ULONGLONG before = GetTickCount64();
  EXPECT_TRUE(service->stop_work().timed_out());
  // The bound lies 10 ms under the 200 ms time-out, which leaves room for the coarse steps of the
  // tick counter.
  EXPECT_GE(GetTickCount64() - before, 190u);
  // Already set, the event ends the wait at once.
  service->stop_event.set_event();
  EXPECT_TRUE(service->stop_work().signaled());
}

TEST(PlainService, StopWaitIsWholeSecondsAndNanoseconds) {
  const duration wait = plain_service::stop_wait(1500);
  EXPECT_EQ(wait.get_seconds(), 1);
  // The nanoseconds hold only what is left after the whole seconds: 1500 ms is 1 s and 500 ms, so
  // 500000000 and not 1500000000.
  EXPECT_EQ(wait.get_nanoseconds(), 500000000);
  EXPECT_EQ(plain_service::stop_wait(30000).get_seconds(), 30);
  EXPECT_EQ(plain_service::stop_wait(30000).get_nanoseconds(), 0);
}

// Records the service commands instead of running systemctl.
class recording_os : public quelm::os {
public:
  recording_os() : object(nullptr) {}
  bool create_service_for_app(quelm::application*) override { return record("create", create_answer); }
  bool remove_service_for_app(quelm::application*) override { return record("remove", true); }
  bool start_service_for_app(quelm::application*) override { return record("start", true); }
  bool stop_service_for_app(quelm::application*) override { return record("stop", true); }
  // Notes the command before giving the answer, so a command that is set to fail still shows up in
  // calls.
  bool record(const char* what, bool answer) {
    calls.push_back(what);
    return answer;
  }
  std::vector<std::string> calls;
  bool create_answer = true;
};

class service_app_control : public quelm::service_control {
public:
  explicit service_app_control(quelm::os* os, bool serviceable) : service_control(nullptr, os), m_serviceable(serviceable) {}
  bool is_serviceable() override { return m_serviceable; }
  // Counts the request even when it gives null, so a test can tell a service that was asked for
  // and refused from one that was never asked for.
  service_base* allocate_service() override {
    ++allocations;
    return with_service ? new counting_service() : nullptr;
  }
  bool m_serviceable;
  bool with_service = true;
  int allocations = 0;
};

TEST(ServiceControl, RequestRunsTheFirstCommandItHoldsOnlyForServices) {
  smart_pointer<recording_os> os(adopt_new(new recording_os()));
  service_app_control service(os, true);
  property_set query;
  // Stop is put in before create, yet only create is carried out: the order of insertion does not
  // decide which command runs.
  query["stop_service"] = 1;
  query["create_service"] = 1;
  service.on_service_request(query);
  ASSERT_EQ(os->calls.size(), 1u);
  EXPECT_EQ(os->calls[0], "create");

  // Shares the recorder with the first control, so a count that stays at 1 shows that this one
  // issued no command.
  service_app_control plain(os, false);
  plain.on_service_request(query);
  EXPECT_EQ(os->calls.size(), 1u);
}

TEST(ServiceControl, InstallAndUninstallSteps) {
  smart_pointer<recording_os> os(adopt_new(new recording_os()));
  service_app_control service(os, true);
  EXPECT_TRUE(service.install_step());
  EXPECT_EQ(os->calls, (std::vector<std::string>{"create", "start"}));
  os->calls.clear();
  // A failed create ends the install step with false, and start is not tried for a service that
  // does not exist.
  os->create_answer = false;
  EXPECT_FALSE(service.install_step());
  EXPECT_EQ(os->calls, (std::vector<std::string>{"create"}));
  os->calls.clear();
  EXPECT_TRUE(service.uninstall_step());
  EXPECT_EQ(os->calls, (std::vector<std::string>{"remove"}));

  os->calls.clear();
  // With no service to remove, uninstalling succeeds without a single command.
  service_app_control plain(os, false);
  EXPECT_TRUE(plain.uninstall_step());
  EXPECT_TRUE(os->calls.empty());
}

TEST(ServiceControl, InstallStepOfAnApplicationThatIsNoServiceArmsCrashDumps) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("app_services_dumps_" + std::to_string(::getpid()));
  // The core-dump set-up changes process-wide limits: a child of its own takes it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set after the fork, so only the child sees the changed configuration folder.
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    quelm::service_control plain(nullptr, nullptr);
    const bool installed = plain.install_step();
    // _exit skips the exit handlers and stream flushing inherited from the parent, so the child
    // does not run the test program's own shutdown. Its exit code is the only result that the
    // parent gets.
    _exit(installed && std::filesystem::is_directory(home / "zelq/system/CrashDumps") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WIFEXITED comes first because the exit code has a meaning only for a normal exit; a child
  // killed by a signal fails here too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::filesystem::remove_all(home);
}

TEST(ServiceControl, RunSwitchesStartTheServiceInProcessOrNothing) {
  service_app_control serviceable(nullptr, true);
  const property_set none;
  EXPECT_EQ(serviceable.run_switches(none), quelm::service_control::run_mode::in_process);
  auto* started = dynamic_cast<counting_service*>(serviceable.get_service());
  ASSERT_NE(started, nullptr);
  for (int i = 0; i < 400 && started->begun.load() == 0; ++i) Sleep(5);
  EXPECT_EQ(started->begun.load(), 1);
  // Ends the worker on the pool before the control that holds the service goes out of scope.
  started->stop_work();

  service_app_control plain(nullptr, false);
  EXPECT_EQ(plain.run_switches(none), quelm::service_control::run_mode::none);
  EXPECT_EQ(plain.allocations, 0);
  property_set run;
  run["run"] = 1;
  // The run switch makes even this control ask for a service. Getting null, it starts nothing and
  // answers none, while the allocation count goes from 0 to 1.
  plain.with_service = false;
  EXPECT_EQ(plain.run_switches(run), quelm::service_control::run_mode::none);
  EXPECT_EQ(plain.allocations, 1);
}

TEST(ServiceControl, EnsureServiceKeepsTheHeldObjectWhenNoNewOneComes) {
  service_app_control control(nullptr, true);
  EXPECT_TRUE(control.ensure_service());
  service_base* first = control.get_service();
  control.with_service = false;
  EXPECT_TRUE(control.ensure_service());
  EXPECT_EQ(control.get_service(), first);
}

TEST(ServiceControl, ServiceSwitchRunsTheDispatcherInTheForegroundEvenWithRun) {
  service_app_control control(nullptr, true);
  property_set switches;
  switches["service"] = 1;
  switches["run"] = 1;
  // Drops reports from earlier runs, so that the wait below cannot be satisfied by an old
  // SERVICE_RUNNING.
  platform::clear_service_status_reports();
  // The dispatcher keeps its calling thread until the service stops, so it gets a thread of its
  // own and this one stays free to send the stop.
  auto dispatched = std::async(std::launch::async, [&] { return control.run_switches(switches); });
  ASSERT_TRUE(platform::wait_service_status_report(SERVICE_RUNNING, 10000));
  auto* running = dynamic_cast<counting_service*>(control.get_service());
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(service_base::get_current(), running);
  ASSERT_TRUE(platform::send_service_control(SERVICE_CONTROL_STOP));
  ASSERT_EQ(dispatched.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(dispatched.get(), quelm::service_control::run_mode::dispatched);
  // Started once, by the dispatcher's service main, not a second time in the process.
  EXPECT_EQ(running->begun.load(), 1);
  EXPECT_EQ(control.allocations, 1);
  // The control and its service go away with this test, so the process-wide current service must
  // not go on pointing at it.
  service_base::set_current(nullptr);
}

}  // namespace
