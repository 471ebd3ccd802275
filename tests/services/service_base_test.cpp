// A framework service under the dispatcher stand-in: start, running, pause and continue, and a stop
// that is reported only once the worker has finished; the exit codes of failures.
// First: the thread's bases name the class `signal`, which <signal.h> would hide behind the C function
// of that name.
#include "multithreading/service_base.h"
#include "multithreading/thread.h"
#include "object_model/exception/exception.h"
#include "object_model/module.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/services/dispatcher_run.h"

namespace {

// Sets up the framework module for the whole test run, which then drives services through a
// dispatcher on a second thread. A typical test makes a service current, starts the dispatcher,
// waits for the running report, sends signals or controls, and waits for the dispatcher to return
// before it compares calls and reports. The service is touched by the test, dispatcher and worker
// threads, so its flags are atomic and its call list is locked. Each test clears the current
// service before the object goes away.
class module_environment : public ::testing::Environment {
public:
  void SetUp() override { ASSERT_TRUE(module_init()); }
  void TearDown() override { module_term(); }
};
// Registered during static initialisation, so it is in place before the tests run. The test
// framework takes ownership and deletes it.
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new module_environment);

// Starts its worker on a thread of its own; the worker takes `shutdown_ms` to finish once stopped.
class test_service : public service_base {
public:
  // The object base is named here because a virtual base is initialised by the most derived class,
  // not by service_base.
  explicit test_service(uint32 shutdown_ms) : object(nullptr), service_base(nullptr), shutdown_ms(shutdown_ms) {}
  // The flag is set before the join, or a worker in a long shutdown would hold the destructor for
  // the rest of its wait. Destroying a thread that is still joinable would end the process.
  ~test_service() override {
    release_worker = true;
    if (worker.joinable()) worker.join();
  }

  void start(uint32 control) override {
    add("start", control);
    // A continue calls start again while the worker of the first start still runs, so a second
    // thread must not be made.
    if (!worker.joinable()) worker = std::thread([this] { serve(); });
  }
  void stop(uint32 control) override {
    add("stop", control);
    // A pause also arrives as a stop, but must leave the worker alive for the continue that
    // follows.
    if (control != SERVICE_CONTROL_PAUSE) stopping = true;
  }
  void begin_work() override { add("begin_work", 0); }
  // Once the base says to end, this holds the worker back in steps of 5 ms, so 150 ms means up to
  // 30 sleeps. worker_finished is set only after that, which lets a test see whether a stop was
  // reported too early.
  bool keep_serving() override {
    if (service_base::keep_serving()) return true;
    // A slow shutdown, or one that does not end until released.
    for (uint32 waited = 0; waited < shutdown_ms && !release_worker; waited += 5) Sleep(5);
    worker_finished = true;
    return false;
  }
  // Takes its snapshots before the base reports the stop, because the dispatcher may return right
  // after that report and the worker may go on. The flags thus tell how things stood when the stop
  // was reported, not when the test looks.
  void update_state(uint32 state, HRESULT exit_code) override {
    if (state == SERVICE_STOPPED) {
      finished_when_stopped = worker_finished.load();
      if (application_thread != nullptr) dependents_left_when_stopped = !application_thread->get_dependents().is_empty();
    }
    service_base::update_state(state, exit_code);
  }

  // The lock is needed because controls and the worker's begin_work can be logged from different
  // threads. seen returns a copy, so the caller reads its list without holding the lock.
  void add(const char* what, uint32 control) {
    std::lock_guard guard(lock);
    calls.push_back(std::string(what) + " " + std::to_string(control));
  }
  std::vector<std::string> seen() {
    std::lock_guard guard(lock);
    return calls;
  }

  const uint32 shutdown_ms;
  std::atomic<bool> release_worker{false};
  std::atomic<bool> worker_finished{false};
  std::atomic<bool> finished_when_stopped{false};
  // Starts as true, so a test that expects no dependents fails if the check was never made.
  std::atomic<bool> dependents_left_when_stopped{true};
  std::thread worker;
  std::mutex lock;
  std::vector<std::string> calls;
};

// The name and table are static because the new thread still reads them after this function
// returns. A future from std::async waits in its destructor, and the tests declare it after the
// service, so the service outlives the dispatcher even when an assertion leaves the test early.
std::future<BOOL> run_dispatcher() {
  static char16_t name[] = u"framework-service";
  static const SERVICE_TABLE_ENTRYW table[] = {{name, service_base::service_main}, {nullptr, nullptr}};
  platform::clear_service_status_reports();  // a report of the run before is no sign of this one
  return std::async(std::launch::async, [] { return StartServiceCtrlDispatcherW(table); });
}

// Needs at least one report, since the index is the count less one: with four reports it reads
// index 3.
SERVICE_STATUS last_report() {
  SERVICE_STATUS status{};
  platform::service_status_report(platform::service_status_report_count() - 1, &status);
  return status;
}

// The worker takes 150 ms to finish, long enough that a stop reported without waiting would find
// worker_finished still false.
TEST(ServiceBase, StopIsReportedOnlyAfterTheWorkerFinished) {
  auto service = std::make_unique<test_service>(150);
  service_base::set_current(service.get());
  auto dispatcher = run_dispatcher();
  ASSERT_TRUE(platform::wait_service_status_report(SERVICE_RUNNING, bound_ms));
  EXPECT_EQ(service->get_service_name(), "framework-service");
  // The running report can come before the worker has entered its loop. This polls for up to 2000
  // times 5 ms, 10 seconds, so the signal meets a worker that is really serving.
  for (int i = 0; i < 2000 && !service->is_serving(); ++i) Sleep(5);
  ASSERT_TRUE(service->is_serving());
  ASSERT_EQ(raise(SIGTERM), 0);
  ASSERT_TRUE(ended(dispatcher));
  EXPECT_TRUE(service->finished_when_stopped);
  EXPECT_TRUE(service->stop_event.is_signaled());
  EXPECT_EQ(reported_states(),
            (std::vector<DWORD>{SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED}));
  EXPECT_EQ(last_report().dwWin32ExitCode, 0u);
  const auto calls = service->seen();
  // At least start, begin_work and stop. The last entry must be the stop, so no work may begin
  // after it.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), "start 0");
  EXPECT_EQ(calls.back(), "stop 1");
  service_base::set_current(nullptr);
}

// A loop thread whose end is held back until released, as a slow part of the application.
class slow_dependent : public thread {
public:
  slow_dependent() : object(nullptr), thread(nullptr) {}
  // The delay keeps this thread registered as a dependent for about 100 ms after it is told to
  // quit. A stop reported without waiting for it would see the list not yet empty.
  int32 exit_instance() override {
    Sleep(100);
    return thread::exit_instance();
  }
};

TEST(ServiceBase, TheWorkerQuitsTheApplicationAndItsDependentsBeforeTheStopIsReported) {
  smart_pointer<thread> application(adopt_new(new thread(nullptr)));
  smart_pointer<thread> system(adopt_new(new thread(nullptr)));
  smart_pointer<slow_dependent> dependent(adopt_new(new slow_dependent));
  ASSERT_TRUE(application->begin_synch());
  ASSERT_TRUE(system->begin_synch());
  ASSERT_TRUE(dependent->begin_synch());
  application->register_dependent(dependent.get());

  // The worker itself needs no time to end here, so any wait before the stop comes from the
  // application and its dependent.
  auto service = std::make_unique<test_service>(0);
  service->set_threads(application.get(), system.get());
  service_base::set_current(service.get());
  auto dispatcher = run_dispatcher();
  ASSERT_TRUE(platform::wait_service_status_report(SERVICE_RUNNING, bound_ms));
  for (int i = 0; i < 2000 && !service->is_serving(); ++i) Sleep(5);
  ASSERT_TRUE(platform::send_service_control(SERVICE_CONTROL_STOP));
  ASSERT_TRUE(ended(dispatcher));
  EXPECT_TRUE(service->finished_when_stopped);
  EXPECT_FALSE(service->dependents_left_when_stopped);
  const duration bound = duration::milliseconds(bound_ms);
  // The waits are bounded, so a thread that was never told to quit fails the test instead of
  // hanging it.
  EXPECT_EQ(application->wait(bound).code(), 0);
  EXPECT_EQ(dependent->wait(bound).code(), 0);
  EXPECT_EQ(system->wait(bound).code(), 0);  // told to quit after the stop
  service_base::set_current(nullptr);
}

// Sends the controls without waiting in between; the two expected lists then show that each was
// handled in turn and none was lost.
TEST(ServiceBase, PauseContinueAndOtherControls) {
  auto service = std::make_unique<test_service>(0);
  service_base::set_current(service.get());
  auto dispatcher = run_dispatcher();
  ASSERT_TRUE(platform::wait_service_status_report(SERVICE_RUNNING, bound_ms));
  ASSERT_TRUE(platform::send_service_control(SERVICE_CONTROL_PAUSE));
  ASSERT_TRUE(platform::send_service_control(SERVICE_CONTROL_CONTINUE));
  ASSERT_TRUE(platform::send_service_control(SERVICE_CONTROL_INTERROGATE));  // changes nothing
  ASSERT_TRUE(platform::send_service_control(SERVICE_CONTROL_SHUTDOWN));
  ASSERT_TRUE(ended(dispatcher));
  std::vector<std::string> calls = service->seen();
  // The worker logs begin_work from its own thread, so how often and where it appears depends on
  // timing. Only the calls made for controls have a fixed order.
  calls.erase(std::remove(calls.begin(), calls.end(), "begin_work 0"), calls.end());
  // The numbers are the control codes: 2 pause, 3 continue, 5 shutdown, and 0 for the first start.
  // Shutdown takes the same road as a stop.
  EXPECT_EQ(calls, (std::vector<std::string>{"start 0", "stop 2", "start 3", "stop 5"}));
  EXPECT_EQ(reported_states(),
            (std::vector<DWORD>{SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_PAUSE_PENDING, SERVICE_PAUSED,
                                SERVICE_CONTINUE_PENDING, SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED}));
  service_base::set_current(nullptr);
}

// The worker would need 10 seconds and the service waits only 50 ms, so the stop is reported while
// the worker still runs. The destructor releases the worker afterwards.
TEST(ServiceBase, AWorkerThatDoesNotFinishInTimeStopsWithTheTimeOutCode) {
  auto service = std::make_unique<test_service>(bound_ms);
  service->stop_timeout_ms = 50;
  service_base::set_current(service.get());
  auto dispatcher = run_dispatcher();
  ASSERT_TRUE(platform::wait_service_status_report(SERVICE_RUNNING, bound_ms));
  for (int i = 0; i < 2000 && !service->is_serving(); ++i) Sleep(5);
  ASSERT_TRUE(platform::send_service_control(SERVICE_CONTROL_STOP));
  ASSERT_TRUE(ended(dispatcher));
  EXPECT_FALSE(service->finished_when_stopped);
  EXPECT_EQ(last_report().dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(last_report().dwWin32ExitCode, ERROR_SERVICE_REQUEST_TIMEOUT);
  service_base::set_current(nullptr);
}

// Keeps the reports instead of handing them to the dispatcher.
class recording_service : public service_base {
public:
  recording_service() : object(nullptr), service_base(nullptr) {}
  void start(uint32) override {}
  void stop(uint32) override {}
  void begin_work() override {}
  // Storing the status here lets update_state be tested with no dispatcher and no registered
  // handler.
  void set_status() override { reports.push_back(status); }
  std::vector<SERVICE_STATUS> reports;
};

TEST(ServiceBase, ExitCodesOfFailures) {
  struct row {
    HRESULT code;
    DWORD win32, specific;
  };
  // 0x80070005 carries the Win32 facility, so its low 16 bits, 5, become the exit code. 0x80004005
  // has another facility and goes whole into the service-specific field. 0 and 1 are success
  // codes, and both report 0.
  for (const row r : {row{static_cast<HRESULT>(0x80070005u), 5, 0},
                      row{static_cast<HRESULT>(0x80004005u), ERROR_SERVICE_SPECIFIC_ERROR, 0x80004005u},
                      row{0, 0, 0}, row{1, 0, 0}}) {
    recording_service service;
    service.update_state(SERVICE_STOPPED, r.code);
    ASSERT_EQ(service.reports.size(), 1u);
    EXPECT_EQ(service.reports[0].dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(service.reports[0].dwWin32ExitCode, r.win32) << std::hex << r.code;
    EXPECT_EQ(service.reports[0].dwServiceSpecificExitCode, r.specific) << std::hex << r.code;
  }
  recording_service fresh;
  EXPECT_EQ(fresh.status.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(fresh.status.dwCurrentState, SERVICE_START_PENDING);
  // 7 is stop (1), pause and continue (2) and shutdown (4) together.
  EXPECT_EQ(fresh.status.dwControlsAccepted, 7u);
}

// Exactly one argument, and not a null one, gets past the checks. The last call passes them, so
// its different exception shows that it got as far as registering the handler.
TEST(ServiceBase, ServiceMainRefusesBadArguments) {
  recording_service service;
  service_base::set_current(&service);
  char16_t name[] = u"x";
  LPWSTR two[] = {name, name};
  LPWSTR none[] = {nullptr};
  EXPECT_THROW(service_base::service_main(2, two), invalid_argument_exception);
  EXPECT_THROW(service_base::service_main(1, none), invalid_argument_exception);
  // Outside a dispatcher the handler cannot be registered.
  EXPECT_THROW(service_base::service_main(1, two), last_error_exception);
  // The service lives on the stack, so the pointer to it must be cleared before the test returns.
  service_base::set_current(nullptr);
}

}  // namespace
