// The service dispatcher stand-in: signals and test controls reach the handler, status reports are
// kept, and the dispatcher returns once the service has stopped.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services/services.h"
#include "tests/services/dispatcher_run.h"

namespace {

// Collects what a service sees while the dispatcher runs on another thread: its name, its status
// handle and the controls it got. The dispatcher calls service_main, which registers the handler
// with the record as context and reports the service running; controls then reach the handler, and
// a stop makes it report the stopped state, which lets the dispatcher return. A test must set
// g_record before starting the dispatcher and clear it only after the dispatcher has ended. The
// control list is locked because the test may read it while the service still runs.
struct recorded {
  std::mutex lock;
  std::vector<DWORD> controls;
  std::u16string name;
  // The controls service_main announces with its running report. A test changes it before the
  // dispatcher starts.
  DWORD accepted = SERVICE_ACCEPT_STOP;
  SERVICE_STATUS_HANDLE handle = nullptr;

  void add(DWORD control) {
    std::lock_guard guard(lock);
    controls.push_back(control);
  }
  std::vector<DWORD> seen() {
    std::lock_guard guard(lock);
    return controls;
  }
};
// service_main gets no context pointer, so it finds the record here; the handler gets the same
// record through its context.
recorded* g_record = nullptr;

// Needs the handle service_main has stored. A test may call it as well, to change what the service
// accepts while it runs.
void report(DWORD state, DWORD accepted) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = accepted;
  ASSERT_TRUE(SetServiceStatus(g_record->handle, &status));
}

DWORD handler(DWORD control, DWORD, LPVOID, LPVOID context) {
  auto* record = static_cast<recorded*>(context);
  // Recorded before the stopped report, since that report can let the dispatcher end and the test
  // compare the list at once.
  record->add(control);
  if (control == SERVICE_CONTROL_STOP) report(SERVICE_STOPPED, 0);
  return NO_ERROR;
}

void service_main(DWORD count, LPWSTR* arguments) {
  ASSERT_EQ(count, 1u);
  g_record->name = arguments[0];
  // The handle must be stored before the first report, which reads it from the record.
  g_record->handle = RegisterServiceCtrlHandlerExW(u"", handler, g_record);
  ASSERT_NE(g_record->handle, nullptr);
  report(SERVICE_START_PENDING, 0);
  // Returning now does not end the service: with a handler registered, the dispatcher goes on
  // until the stopped state is reported.
  report(SERVICE_RUNNING, g_record->accepted);
}

// Runs the dispatcher on a thread of its own, as main would.
std::future<BOOL> run_dispatcher(char16_t* name) {
  // Static because the dispatcher's thread reads it after this function has returned. Each call
  // fills it again, so the dispatcher before must have ended. The name is not copied here and has
  // to stay alive in the caller.
  static SERVICE_TABLE_ENTRYW table[2];
  table[0] = {name, service_main};
  table[1] = {nullptr, nullptr};
  platform::clear_service_status_reports();  // a report of the run before is no sign of this one
  return std::async(std::launch::async, [] { return StartServiceCtrlDispatcherW(table); });
}

TEST(ServiceDispatcher, SignalsBecomeControlsAndStopEndsTheDispatcher) {
  struct row {
    int hang_up_signal_accepted;  // 1: the service accepts parameter changes
    int stop_signal;
  };
  // Both rows raise SIGHUP, but only the second accepts parameter changes, so only there does a
  // control come before the stop. The rows also cover both stop signals.
  for (const row r : {row{0, SIGTERM}, row{1, SIGINT}}) {
    recorded record;
    record.accepted = SERVICE_ACCEPT_STOP | (r.hang_up_signal_accepted ? SERVICE_ACCEPT_PARAMCHANGE : 0);
    g_record = &record;
    char16_t name[] = u"skiplets-test";
    auto dispatcher = run_dispatcher(name);
    ASSERT_TRUE(platform::wait_service_status_report(SERVICE_RUNNING, bound_ms));
    ASSERT_EQ(raise(SIGHUP), 0);
    ASSERT_EQ(raise(r.stop_signal), 0);
    ASSERT_TRUE(ended(dispatcher));
    EXPECT_EQ(record.name, u"skiplets-test");
    const std::vector<DWORD> expected =
        r.hang_up_signal_accepted ? std::vector<DWORD>{SERVICE_CONTROL_PARAMCHANGE, SERVICE_CONTROL_STOP}
                                  : std::vector<DWORD>{SERVICE_CONTROL_STOP};
    EXPECT_EQ(record.seen(), expected) << r.stop_signal;
    EXPECT_EQ(reported_states(), (std::vector<DWORD>{SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_STOPPED}));
    // The handle died with its dispatcher, and the handlers are gone.
    SERVICE_STATUS status{};
    status.dwCurrentState = SERVICE_RUNNING;
    EXPECT_FALSE(SetServiceStatus(record.handle, &status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  g_record = nullptr;
}

TEST(ServiceDispatcher, StopWaitsUntilTheServiceAcceptsOne) {
  recorded record;
  // The service runs but accepts nothing, so a stop cannot be delivered yet.
  record.accepted = 0;
  g_record = &record;
  char16_t name[] = u"";
  auto dispatcher = run_dispatcher(name);
  ASSERT_TRUE(platform::wait_service_status_report(SERVICE_RUNNING, bound_ms));
  ASSERT_TRUE(platform::send_service_control(SERVICE_CONTROL_STOP));
  ASSERT_TRUE(platform::send_service_control(SERVICE_CONTROL_PAUSE));  // not accepted: dropped
  // A short wait that is meant to time out: the dispatcher must still be running, with the stop
  // held back and the handler not called.
  EXPECT_EQ(dispatcher.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
  EXPECT_TRUE(record.seen().empty());
  // Now the service accepts a stop, and the one held back is delivered without being sent again.
  // The pause does not turn up later.
  report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP);
  ASSERT_TRUE(ended(dispatcher));
  EXPECT_EQ(record.seen(), std::vector<DWORD>{SERVICE_CONTROL_STOP});
  // An empty entry name stands for the executable's name.
  EXPECT_EQ(record.name, u"test_services");
  g_record = nullptr;
}

// Registers no handler and reports nothing.
void silent_main(DWORD, LPWSTR*) {}

TEST(ServiceDispatcher, RefusedCalls) {
  // Clears the error code, so one left by an earlier call cannot satisfy the first check.
  SetLastError(0);
  EXPECT_EQ(RegisterServiceCtrlHandlerExW(u"", handler, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_IN_EXE);
  SERVICE_STATUS status{};
  status.dwCurrentState = SERVICE_RUNNING;
  EXPECT_FALSE(SetServiceStatus(nullptr, &status));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(platform::send_service_control(SERVICE_CONTROL_STOP));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

  char16_t one[] = u"one";
  char16_t two[] = u"two";
  // Two named entries before the closing null one: a process with more than one service is refused
  // before any main function matters.
  const SERVICE_TABLE_ENTRYW two_services[] = {{one, silent_main}, {two, silent_main}, {nullptr, nullptr}};
  EXPECT_FALSE(StartServiceCtrlDispatcherW(two_services));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(StartServiceCtrlDispatcherW(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // A main function that registers no handler ends the dispatcher when it returns.
  const SERVICE_TABLE_ENTRYW quiet[] = {{one, silent_main}, {nullptr, nullptr}};
  auto dispatcher = std::async(std::launch::async, [&] { return StartServiceCtrlDispatcherW(quiet); });
  ASSERT_TRUE(ended(dispatcher));
}

TEST(ServiceDispatcher, BadStatusIsRefused) {
  recorded record;
  g_record = &record;
  char16_t name[] = u"svc";
  auto dispatcher = run_dispatcher(name);
  ASSERT_TRUE(platform::wait_service_status_report(SERVICE_RUNNING, bound_ms));
  SERVICE_STATUS status{};
  // Valid states run from 1, stopped, to 7, paused, so 0 and 8 lie just outside at either end.
  for (DWORD state : {0u, 8u}) {
    status.dwCurrentState = state;
    EXPECT_FALSE(SetServiceStatus(record.handle, &status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  }
  // A second dispatcher while one runs.
  char16_t other[] = u"other";
  const SERVICE_TABLE_ENTRYW second[] = {{other, silent_main}, {nullptr, nullptr}};
  // Called on the test's own thread, so it has to fail at once rather than wait for the running
  // one.
  EXPECT_FALSE(StartServiceCtrlDispatcherW(second));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
  // The first dispatcher still takes a stop and ends well, so neither the bad states nor the
  // second start disturbed it.
  ASSERT_TRUE(platform::send_service_control(SERVICE_CONTROL_STOP));
  ASSERT_TRUE(ended(dispatcher));
  g_record = nullptr;
}

}  // namespace
