// The service dispatcher as a foreground daemon: termination and hang-up signals are caught by a
// handler that only writes their number into a pipe; the dispatcher thread reads the pipe and calls the
// control handler, as the Service Control Manager's dispatcher thread would.
#include "platform/services/services.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Bytes in the dispatcher's pipe: a signal number (below 64), a control code from a test entry
// (control_byte | code), or one of the two notices.
constexpr unsigned char control_byte = 0x80;
// Carries no data: it wakes the dispatcher out of poll so that it looks at the newly reported
// status.
constexpr unsigned char notice_status = 0xFE;
constexpr unsigned char notice_main_returned = 0xFF;

constexpr int service_signals[] = {SIGTERM, SIGINT, SIGHUP};

// Kept apart from dispatcher_state because a signal handler must not take a mutex. It is -1 while
// no dispatcher listens.
std::atomic<int> g_signal_fd{-1};

// Restricted to what is async-signal-safe. errno is restored because the interrupted code may be
// about to read it. The pipe is non-blocking, so a full one loses the byte instead of hanging the
// process.
void on_service_signal(int signal_number) {
  const int saved = errno;
  const int fd = g_signal_fd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const auto value = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] const ssize_t written = write(fd, &value, 1);
  }
  errno = saved;
}

// State shared by the dispatcher thread, the service's main thread and whichever threads report
// status or send controls. The fields are read and written under lock; reported is signalled after
// each new entry in reports.
struct dispatcher_state {
  std::mutex lock;
  std::condition_variable reported;
  bool running = false;
  std::uintptr_t handle = 0;  // of the running dispatcher, 0 when none
  LPHANDLER_FUNCTION handler = nullptr;
  LPHANDLER_FUNCTION_EX handler_ex = nullptr;
  LPVOID context = nullptr;
  SERVICE_STATUS current{};
  bool has_status = false;
  bool stop_waiting = false;  // a stop came before the service accepted one
  int write_fd = -1;
  std::vector<SERVICE_STATUS> reports;
};

// Allocated once and not destroyed, so threads still running during process exit can go on using
// the mutex.
dispatcher_state& state() {
  static auto* s = new dispatcher_state;
  return *s;
}

// Handles count up in a range of their own, one per dispatcher run, so a handle of an earlier run is
// refused.
std::uintptr_t g_next_handle = std::uintptr_t{5} << 60;

BOOL service_fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Takes the state lock itself, so callers must have released it; std::mutex is not recursive and
// would deadlock. Without a dispatcher the byte is simply not sent.
void notify(unsigned char value) {
  int fd;
  {
    std::lock_guard guard(state().lock);
    fd = state().write_fd;
  }
  if (fd >= 0) [[maybe_unused]] const ssize_t written = write(fd, &value, 1);
}

// The lead byte gives the number of continuation bytes, each adding six bits. For C3 A9, extra is
// 1, the lead keeps 3, and (3 << 6) | 0x29 gives U+00E9.
std::u16string utf16_from_utf8(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    char32_t code = lead;
    std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (extra != 0) code = lead & (0x3F >> extra);
    // The text ends inside a sequence: one replacement character stands for the rest, and the loop
    // below is kept from reading past the end.
    if (i + extra >= text.size() && extra != 0) {
      out.push_back(u'\xFFFD');
      break;
    }
    for (std::size_t k = 1; k <= extra; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += extra + 1;
    if (code >= 0x10000) {
      // Splits a code beyond 16 bits into a surrogate pair: U+1F600 leaves 0xF600, whose upper
      // bits give D83D and lower ten bits DE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

// Null gives an empty string. A lone surrogate is not joined with anything and comes out as three
// bytes.
std::string utf8_from_utf16(const char16_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) {
    char32_t code = *text;
    // Looking at text[1] stays in bounds, as *text is not the terminator. D83D DE00 joins to
    // 0x10000 + 0xF400 + 0x200 = U+1F600, and the extra increment skips the second half.
    if (code >= 0xD800 && code < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[1] - 0xDC00);
      ++text;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

std::string executable_name() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink does not terminate the path, so the length is what delimits it. On failure a fixed
  // name is used.
  if (length <= 0) return "service";
  const std::string whole(path, static_cast<std::size_t>(length));
  const auto slash = whole.rfind('/');
  return slash == std::string::npos ? whole : whole.substr(slash + 1);
}

bool accepts(const SERVICE_STATUS& status, DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      return (status.dwControlsAccepted & SERVICE_ACCEPT_STOP) != 0;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
      return (status.dwControlsAccepted & SERVICE_ACCEPT_PAUSE_CONTINUE) != 0;
    case SERVICE_CONTROL_SHUTDOWN:
      return (status.dwControlsAccepted & SERVICE_ACCEPT_SHUTDOWN) != 0;
    case SERVICE_CONTROL_PARAMCHANGE:
      return (status.dwControlsAccepted & SERVICE_ACCEPT_PARAMCHANGE) != 0;
    default:
      return true;  // interrogation and user codes always reach the handler
  }
}

// Also false once a stop is pending or done, so a repeated SIGTERM does not call the handler
// again.
bool stop_acceptable(const SERVICE_STATUS& status) {
  return accepts(status, SERVICE_CONTROL_STOP) && status.dwCurrentState != SERVICE_STOPPED &&
         status.dwCurrentState != SERVICE_STOP_PENDING;
}

// Runs on the dispatcher thread. The handler is copied under the lock but called after its
// release, because handlers normally call SetServiceStatus, which takes the same lock.
void call_handler(DWORD control) {
  LPHANDLER_FUNCTION handler;
  LPHANDLER_FUNCTION_EX handler_ex;
  LPVOID context;
  {
    auto& s = state();
    std::lock_guard guard(s.lock);
    if (!s.has_status || s.current.dwCurrentState == SERVICE_STOPPED) return;
    if (control == SERVICE_CONTROL_STOP && !stop_acceptable(s.current)) {
      // A service in SERVICE_START_PENDING that accepts no controls yet gets its stop later, from
      // the dispatcher loop. With a stop already pending there is nothing to remember.
      if (s.current.dwCurrentState != SERVICE_STOP_PENDING) s.stop_waiting = true;
      return;
    }
    if (!accepts(s.current, control)) return;
    handler = s.handler;
    handler_ex = s.handler_ex;
    context = s.context;
  }
  if (handler_ex != nullptr) {
    handler_ex(control, 0, nullptr, context);
  } else if (handler != nullptr) {
    handler(control);
  }
}

DWORD control_of_signal(int signal_number) {
  return signal_number == SIGHUP ? SERVICE_CONTROL_PARAMCHANGE : SERVICE_CONTROL_STOP;
}

// The dispatcher proper; `run_main` calls the service's main function with the name.
BOOL dispatch(const std::string& name, void (*run_main)(const std::string& name, void* proc), void* proc) {
  auto& s = state();
  int fds[2];
  {
    std::lock_guard guard(s.lock);
    if (s.running) return service_fail(ERROR_SERVICE_ALREADY_RUNNING);
    // Non-blocking so that neither the signal handler nor notify can hang on a full pipe;
    // close-on-exec so that child programs do not inherit it.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return service_fail(platform::set_last_error_from_errno());
    s.running = true;
    g_next_handle += 8;
    s.handle = g_next_handle;
    s.handler = nullptr;
    s.handler_ex = nullptr;
    s.context = nullptr;
    s.current = SERVICE_STATUS{};
    s.has_status = false;
    s.stop_waiting = false;
    s.write_fd = fds[1];
    s.reports.clear();
  }
  // Published before the handlers are installed, so the first signal caught already has a pipe to
  // go to.
  g_signal_fd.store(fds[1]);
  struct sigaction previous[std::size(service_signals)];
  for (std::size_t i = 0; i < std::size(service_signals); ++i) {
    struct sigaction action{};
    action.sa_handler = on_service_signal;
    sigemptyset(&action.sa_mask);
    // Lets interrupted system calls elsewhere in the process resume where the kernel allows it;
    // poll is not among those and returns EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(service_signals[i], &action, &previous[i]);
  }

  // An exception leaving a thread would terminate the process, hence the catch. The notice after
  // it is sent either way, since the dispatcher sleeps in poll without a timeout.
  std::thread main_thread([&] {
    try {
      run_main(name, proc);
    } catch (...) {
      // A main function that throws has returned as far as the dispatcher is concerned.
    }
    notify(notice_main_returned);
  });

  bool main_returned = false;
  for (;;) {
    bool stopped;
    bool unregistered;
    bool deliver_waiting_stop = false;
    {
      std::lock_guard guard(s.lock);
      stopped = s.has_status && s.current.dwCurrentState == SERVICE_STOPPED;
      unregistered = s.handler == nullptr && s.handler_ex == nullptr;
      // Delivers a stop held back earlier. Say SIGTERM arrived during SERVICE_START_PENDING: once
      // the service reports SERVICE_RUNNING with SERVICE_ACCEPT_STOP, the status notice wakes the
      // loop and this holds. Clearing the flag first makes it go out once.
      if (s.stop_waiting && s.has_status && stop_acceptable(s.current)) {
        s.stop_waiting = false;
        deliver_waiting_stop = true;
      }
    }
    // A returned main function is not enough when a handler is registered: the service may still
    // work on other threads, so the loop runs on until SERVICE_STOPPED is reported.
    if (stopped || (main_returned && unregistered)) break;
    if (deliver_waiting_stop) {
      call_handler(SERVICE_CONTROL_STOP);
      // Looks at the state again before sleeping, as the handler may just have reported a new one.
      continue;
    }
    pollfd wait_for{fds[0], POLLIN, 0};
    // Normally EINTR from a signal, whose number the handler has put into the pipe; the next round
    // reads it.
    if (poll(&wait_for, 1, -1) < 0) continue;
    unsigned char bytes[64];
    const ssize_t count = read(fds[0], bytes, sizeof bytes);
    for (ssize_t i = 0; i < count; ++i) {
      const unsigned char value = bytes[i];
      if (value == notice_main_returned) {
        main_returned = true;
      } else if (value == notice_status) {
        // only wakes the loop
      } else if ((value & control_byte) != 0) {
        // Strips the marker bit: 0x81 becomes 1, SERVICE_CONTROL_STOP.
        call_handler(value & ~control_byte);
      } else {
        call_handler(control_of_signal(value));
      }
    }
  }

  // Old dispositions return before the descriptor is withdrawn and the pipe closed, so new signals
  // no longer come to this handler.
  for (std::size_t i = 0; i < std::size(service_signals); ++i) sigaction(service_signals[i], &previous[i], nullptr);
  g_signal_fd.store(-1);
  // The thread uses this call's name and proc by reference and sends its last notice through the
  // pipe, so it must end before either goes. The lock is not held here, because the main function
  // may still report status.
  main_thread.join();
  {
    // The reports are left in place, so they can still be read after the dispatcher has returned.
    std::lock_guard guard(s.lock);
    s.running = false;
    s.handle = 0;
    s.handler = nullptr;
    s.handler_ex = nullptr;
    s.write_fd = -1;
  }
  close(fds[0]);
  close(fds[1]);
  return TRUE;
}

// The service gets a writable UTF-16 copy of the name that lives until its main function returns;
// it must not keep the pointer longer.
void run_main_w(const std::string& name, void* proc) {
  std::u16string wide = utf16_from_utf8(name);
  LPWSTR arguments[2] = {wide.data(), nullptr};
  reinterpret_cast<LPSERVICE_MAIN_FUNCTIONW>(proc)(1, arguments);
}

void run_main_a(const std::string& name, void* proc) {
  std::string narrow = name;
  LPSTR arguments[2] = {narrow.data(), nullptr};
  reinterpret_cast<LPSERVICE_MAIN_FUNCTIONA>(proc)(1, arguments);
}

// Reads the second entry, so a table with a filled first entry must be closed by a null one.
template <typename ENTRY>
bool one_service(const ENTRY* table) {
  return table[1].lpServiceName == nullptr && table[1].lpServiceProc == nullptr;
}

// Callers pass one of the two handler kinds and null for the other, so registering one kind also
// drops an earlier handler of the other. The returned handle is a number cast to a pointer and
// must not be dereferenced.
SERVICE_STATUS_HANDLE register_handler(LPHANDLER_FUNCTION handler, LPHANDLER_FUNCTION_EX handler_ex,
                                       LPVOID context) {
  if (handler == nullptr && handler_ex == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& s = state();
  std::lock_guard guard(s.lock);
  if (!s.running) {
    SetLastError(ERROR_SERVICE_NOT_IN_EXE);
    return nullptr;
  }
  s.handler = handler;
  s.handler_ex = handler_ex;
  s.context = context;
  return reinterpret_cast<SERVICE_STATUS_HANDLE>(s.handle);
}

}  // namespace

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table) {
  if (table == nullptr || table[0].lpServiceName == nullptr || table[0].lpServiceProc == nullptr)
    return service_fail(ERROR_INVALID_PARAMETER);
  if (!one_service(table)) return service_fail(ERROR_NOT_SUPPORTED);
  std::string name = utf8_from_utf16(table[0].lpServiceName);
  if (name.empty()) name = executable_name();
  // The main function travels as a plain pointer and is cast back by run_main_w, so each entry
  // type must be paired with its own runner.
  return dispatch(name, run_main_w, reinterpret_cast<void*>(table[0].lpServiceProc));
}

BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* table) {
  if (table == nullptr || table[0].lpServiceName == nullptr || table[0].lpServiceProc == nullptr)
    return service_fail(ERROR_INVALID_PARAMETER);
  if (!one_service(table)) return service_fail(ERROR_NOT_SUPPORTED);
  std::string name = table[0].lpServiceName;
  if (name.empty()) name = executable_name();
  return dispatch(name, run_main_a, reinterpret_cast<void*>(table[0].lpServiceProc));
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR, LPHANDLER_FUNCTION handler) {
  return register_handler(handler, nullptr, nullptr);
}
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR, LPHANDLER_FUNCTION handler) {
  return register_handler(handler, nullptr, nullptr);
}
// The context pointer is handed back on each control, so it must stay valid while the handler is
// registered.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR, LPHANDLER_FUNCTION_EX handler, LPVOID context) {
  return register_handler(nullptr, handler, context);
}
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExA(LPCSTR, LPHANDLER_FUNCTION_EX handler, LPVOID context) {
  return register_handler(nullptr, handler, context);
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status) {
  if (status == nullptr) return service_fail(ERROR_INVALID_PARAMETER);
  auto& s = state();
  {
    std::lock_guard guard(s.lock);
    // Compares with the current run's handle, so one kept from an earlier dispatcher run is
    // refused.
    if (!s.running || reinterpret_cast<std::uintptr_t>(handle) != s.handle) return service_fail(ERROR_INVALID_HANDLE);
    if (status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED)
      return service_fail(ERROR_INVALID_DATA);
    s.current = *status;
    s.has_status = true;
    s.reports.push_back(*status);
  }
  s.reported.notify_all();
  // The dispatcher has to wake to notice SERVICE_STOPPED or to deliver a waiting stop. This comes
  // after the lock is released, since notify takes it again.
  notify(notice_status);
  return TRUE;
}

namespace platform {

DWORD service_status_report_count() {
  std::lock_guard guard(state().lock);
  return static_cast<DWORD>(state().reports.size());
}

BOOL service_status_report(DWORD index, SERVICE_STATUS* status) {
  std::lock_guard guard(state().lock);
  if (status == nullptr || index >= state().reports.size()) return service_fail(ERROR_INVALID_PARAMETER);
  *status = state().reports[index];
  return TRUE;
}

void clear_service_status_reports() {
  std::lock_guard guard(state().lock);
  state().reports.clear();
}

// Searches the kept reports, not the current state: with SERVICE_RUNNING and then SERVICE_STOPPED
// reported, waiting for SERVICE_RUNNING returns TRUE at once. To wait for a fresh report, clear
// the old ones first.
BOOL wait_service_status_report(DWORD wanted, DWORD milliseconds) {
  auto& s = state();
  std::unique_lock guard(s.lock);
  const auto seen = [&] {
    for (const auto& report : s.reports)
      if (report.dwCurrentState == wanted) return true;
    return false;
  };
  // INFINITE is the largest DWORD; as a plain duration it would run out after about 49.7 days.
  if (milliseconds == INFINITE) {
    s.reported.wait(guard, seen);
    return TRUE;
  }
  return s.reported.wait_for(guard, std::chrono::milliseconds(milliseconds), seen) ? TRUE : service_fail(ERROR_TIMEOUT);
}

// The code must leave the marker bit free, so 128 and above are refused. TRUE means the control
// was passed on; whether the handler gets it is decided later, on the dispatcher thread.
BOOL send_service_control(DWORD control) {
  if (control == 0 || control >= control_byte) return service_fail(ERROR_INVALID_SERVICE_CONTROL);
  {
    std::lock_guard guard(state().lock);
    if (!state().running) return service_fail(ERROR_SERVICE_NOT_ACTIVE);
  }
  notify(static_cast<unsigned char>(control_byte | control));
  return TRUE;
}

}  // namespace platform
