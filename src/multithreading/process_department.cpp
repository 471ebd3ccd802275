// Running child processes for the application: a runner thread watches the child, the caller
// waits for it with a bound, and a child still running at the time-out is ended, never left behind.
#include "multithreading/process_department.h"

#include <atomic>
#include <mutex>

#include "multithreading/manual_reset_event.h"
#include "multithreading/process.h"
#include "multithreading/process_command_line.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_process.h"

namespace process {

struct department::run_state {
  string command_line;
  // Milliseconds; 0 means no limit.
  uint32 timeout_ms = 0;
  bool elevated = false;
  bool collect = false;
  manual_reset_event done{nullptr, false};
  std::mutex lock;
  // Written by the runner until it sets `done`.
  string output;
  int32 exit_code = -1;
  bool start_failed = false;
  bool timed_out = false;
  // The caller stopped waiting: the runner ends the child as soon as it notices.
  std::atomic<bool> abandoned{false};
};

namespace {

// How much longer than the time-out the caller waits for the runner to report, for the start of
// the thread and the reading of the last output.
constexpr uint32 runner_grace_ms = 10000;

uint32 timeout_milliseconds(const duration& timeout) {
  if (timeout.is_infinite()) return 0xFFFFFFFFu;
  return timeout.total_milliseconds();
}

bool always(void*) { return true; }

bool thread_keeps_running(void* context) { return static_cast<department::process_thread*>(context)->get_run(); }

}  // namespace

department::department(quelm::application* app) : object(app) {}

void department::run_child(run_state& state, bool (*keep_reading)(void* context), void* context) {
  if (state.elevated) {
    os_process child;
    const int32 code = child.run_elevated(state.command_line, "", state.timeout_ms / 1000,
                                          static_cast<int64>(state.timeout_ms % 1000) * 1000000);
    {
      std::lock_guard guard(state.lock);
      state.exit_code = code;
    }
    state.done.set_event();
    return;
  }
  smart_pointer<os_process> child(adopt_new(new os_process(nullptr)));
  if (!child->create(state.command_line, true, nullptr, -1)) {
    {
      std::lock_guard guard(state.lock);
      state.start_failed = true;
    }
    state.done.set_event();
    return;
  }
  const ULONGLONG start = GetTickCount64();
  uint32 code = 259;
  for (;;) {
    const bool exited = child->has_exited(&code);
    {
      std::lock_guard guard(state.lock);
      state.exit_code = static_cast<int32>(code);
    }
    if (exited) break;
    const string text = child->read();
    if (state.collect && !text.is_empty()) {
      std::lock_guard guard(state.lock);
      state.output += text;
    }
    const bool late = state.timeout_ms != 0 && GetTickCount64() - start > state.timeout_ms;
    if (late || state.abandoned.load()) {
      std::lock_guard guard(state.lock);
      state.timed_out = true;
      break;
    }
    Sleep(100);
  }
  // A child still running at the time-out is ended with what it started, and reaped; the code
  // reported stays the one read while it ran.
  if (state.timed_out) child->terminate();
  while (keep_reading(context)) {
    const string text = child->read();
    if (text.is_empty()) break;
    if (state.collect) {
      std::lock_guard guard(state.lock);
      state.output += text;
    }
  }
  // The child's pipes and handles go before the caller is told: a caller that returns at once,
  // even one whose process then ends, leaves nothing of the run behind.
  child = nullptr;
  state.done.set_event();
}

department::process_thread::process_thread(quelm::application* app, std::shared_ptr<run_state> state)
    : object(app), thread(app), simple_thread(app), m_state(std::move(state)) {}

int32 department::process_thread::run() {
  run_child(*m_state, &thread_keeps_running, this);
  return 0;
}

department::process_processor::process_processor(quelm::application* app, const char* command_line,
                                                 const duration& timeout, bool* timed_out, string* output,
                                                 bool elevated)
    : object(app), m_state(std::make_shared<run_state>()), m_timed_out_out(timed_out), m_elevated(elevated) {
  run_state& state = *m_state;
  state.command_line = command_line != nullptr ? command_line : "";
  const uint32 ms = timeout_milliseconds(timeout);
  state.timeout_ms = ms == 0xFFFFFFFFu ? 0 : ms;
  state.elevated = elevated;
  state.collect = output != nullptr;
  if (!timeout.is_infinite()) {
    state.done.reset_event();
    smart_pointer<process_thread> runner(adopt_new(new process_thread(app, m_state)));
    if (!runner->begin(thread_priority_normal, 0, 0, nullptr)) {
      m_start_failed = true;
    } else {
      // Bounded: the runner reports within the time-out and a grace for its start and last reads;
      // a runner that does not is told to give up, and its child is ended.
      const uint64 limit = static_cast<uint64>(state.timeout_ms) + runner_grace_ms;
      if (!state.done.wait(duration::milliseconds(static_cast<int64>(limit))).signaled()) {
        state.abandoned = true;
        m_timed_out = true;
      }
    }
  } else {
    run_child(state, &always, nullptr);
  }
  std::lock_guard guard(state.lock);
  m_exit_code = state.exit_code;
  m_start_failed = m_start_failed || state.start_failed;
  m_timed_out = m_timed_out || state.timed_out;
  if (output != nullptr) *output = state.output;
}

department::process_processor::~process_processor() {
  if (m_timed_out_out != nullptr) *m_timed_out_out = m_timed_out;
}

var department::get_output(const char* command_line, const duration& timeout, int32, bool* timed_out) {
  string output;
  {
    process_processor processor(get_app(), command_line, timeout, timed_out, &output, false);
  }
  return var(output);
}

int32 department::run(const char* command_line, const duration& timeout, int32, bool* timed_out) {
  process_processor processor(get_app(), command_line, timeout, timed_out, nullptr, false);
  return processor.m_exit_code;
}

int32 department::run(const char* command_line, int32 ignored, const duration& timeout, bool* timed_out) {
  return run(command_line, timeout, ignored, timed_out);
}

int32 department::run_elevated(const char* command_line, int32, const duration& timeout, bool* timed_out) {
  process_processor processor(get_app(), command_line, timeout, timed_out, nullptr, true);
  return processor.m_exit_code;
}

bool department::launch(const char* command_line, const char* folder, int32 show) {
  const split_line parts = split_command_line(command_line);
  if (parts.program.is_empty()) return false;
  const string program = quote_program(parts.program);
  if (program.is_empty()) return false;
  // The parameters stay the caller's own command-line text; only the program is requoted, and
  // the whole line goes to our splitter, never to a shell.
  std::string line(program.c_str());
  const char* rest = command_line + parts.rest;
  if (*rest != '\0') line += std::string(" ") + rest;
  install_command_line_splitter();
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(show);
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder != nullptr && *folder != '\0' ? folder : nullptr, &startup, &info)) {
    return false;
  }
  CloseHandle(info.hProcess);
  return true;
}

}  // namespace process
