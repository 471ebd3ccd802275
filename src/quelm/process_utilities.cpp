// Process utility functions of the lowest layer.
#include "quelm/process_utilities.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "multithreading/process_command_line.h"
#include "object_model/memory/memory.h"
#include "os/windows/process.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_process.h"
#include "platform/kernel/kernel_thread.h"
#include "quelm/application.h"

namespace quelm {

// Starts programs through the shell, copies resources into memory, hands values to the system,
// follows a scalar's progress and splits command lines. A progress object and its source point at
// each other, and the object clears the source's side when it is rebound or destroyed. The
// command-line functions share one text copy and one pointer array under a lock; the pointers
// given out lead into that copy and hold until the next split or free.
bool shell_execute(const char* file, const char* parameters, const char* folder, int, bool elevate,
                   uint32* process_id) {
  if (file == nullptr || *file == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  void* handle = nullptr;
  // The process handle is requested only when the caller wants the id. It is closed below once the
  // id is read, so the caller has nothing to close.
  void** wanted = process_id != nullptr ? &handle : nullptr;
  bool started = false;
  if (elevate) {
    started = windows::shell_execute_ex(nullptr, "runas", file, parameters, folder, wanted);
  } else {
    started = windows::shell_execute_as_desktop_user(nullptr, file, parameters, folder, wanted);
  }
  if (process_id != nullptr) {
    *process_id = started && handle != nullptr ? GetProcessId(handle) : 0;
    if (handle != nullptr) CloseHandle(handle);
  }
  return started;
}

void load_resource_to_memory(memory& target, HRSRC resource) {
  if (resource == nullptr) return;
  HGLOBAL data = LoadResource(nullptr, resource);
  if (data == nullptr) return;
  const void* bytes = LockResource(data);
  const DWORD size = SizeofResource(nullptr, resource);
  // A resource of size 0 still sets the target to size 0, even without bytes; a null pointer with
  // a nonzero size leaves the target as it was.
  if (bytes != nullptr || size == 0) {
    target.allocate(size);
    if (size > 0) std::memcpy(target.get_data(), bytes, size);
  }
  FreeResource(data);
}

// This library's setter and getter of the error number cannot fail, so there is no failure of
// theirs to check.
void set_errno(int value) { errno = value; }

int get_errno() { return errno; }

int forward_to_system(int64 first, int64 second) {
  if (get_thread_object() == nullptr) return 0;
  application* app = get_thread_app();
  if (app == nullptr) return 0;
  system* owner = app->get_system();
  // An application without a system link may be the system itself, which the cast finds out.
  if (owner == nullptr) owner = dynamic_cast<system*>(app);
  if (owner != nullptr) owner->take_forwarded(first, second);
  return 0;
}

bool raise_thread_priority() { return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST) != FALSE; }

int_progress::int_progress(quelm::application* app) : ::object(app) {}

int_progress::~int_progress() {
  // Another listener may have taken over the source since the binding, so the link is cleared only
  // while it still leads here.
  if (m_scalar.m_psource != nullptr && m_scalar.m_psource->m_plistener == this) {
    m_scalar.m_psource->m_plistener = nullptr;
  }
}

void int_progress::set_handles(scalar_source* source, int32 id, progress_listener* listener, double start,
                               double end) {
  // The old source must be let go before m_scalar is overwritten, as it is reached through
  // m_scalar alone. Rebinding to the same source works too, since the link is set again at the
  // end.
  if (m_scalar.m_psource != nullptr && m_scalar.m_psource->m_plistener == this) {
    m_scalar.m_psource->m_plistener = nullptr;
  }
  m_scalar = scalar<int64>(source, id);
  m_listener = listener;
  m_start = start;
  m_end = end;
  if (source != nullptr) source->m_plistener = this;
}

void int_progress::set_value(int64 value) { m_scalar = value; }

void int_progress::on_changed(int64) {
  if (m_listener == nullptr || m_scalar.m_psource == nullptr) return;
  // With start 0.2, end 0.6 and a rate of 0.5 the listener gets 0.2 + 0.5 × 0.4 = 0.4.
  m_listener->on_progress(m_start + m_scalar.get_rate(1.0) * (m_end - m_start));
}

void int_progress::step() {
  scalar_source* source = m_scalar.m_psource;
  if (source == nullptr || m_scalar.m_id == 0) return;
  const int64 value = source->get_scalar(m_scalar.m_id);
  // INT64_MAX is tested first because value + 1 would overflow. A scalar already at the top of its
  // range stays there and nothing is reported.
  if (value == INT64_MAX || !source->in_range(m_scalar.m_id, value + 1)) return;
  source->set_scalar(m_scalar.m_id, value + 1, 0);
  on_changed(m_scalar.m_id);
}

void int_progress::on_set_scalar(scalar_source* source, int32 id, int64, int64) {
  if (source == nullptr || source != m_scalar.m_psource || id != m_scalar.m_id) return;
  on_changed(id);
}

namespace {

constexpr int command_line_argument_limit = 32;

std::mutex g_command_line_lock;
std::vector<char> g_command_line_copy;
std::vector<const char*> g_command_line_arguments;

bool command_line_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

int split_command_line(const char* line) {
  const std::lock_guard<std::mutex> hold(g_command_line_lock);
  // Emptied before the early returns, so after a failed split command_line_arguments gives null
  // and not the previous arguments.
  g_command_line_arguments.clear();
  g_command_line_copy.clear();
  if (line == nullptr) return 0;
  // The closing zero is copied as well. Arguments are cut in place by writing zeros over the
  // blanks and closing quotes of this copy.
  g_command_line_copy.assign(line, line + std::strlen(line) + 1);
  char* p = g_command_line_copy.data();
  std::vector<const char*> arguments;
  if (*p == '"') {
    char* close = std::strchr(p + 1, '"');
    if (close == nullptr) return 0;
    *close = 0;
    arguments.push_back(p + 1);
    p = close + 1;
  } else {
    // Leading blanks are not skipped here, so a line that starts with a space gets an empty
    // argument 0, and so does an empty line.
    arguments.push_back(p);
    while (*p != 0 && !command_line_blank(*p)) ++p;
    if (*p != 0) *p++ = 0;
  }
  while (static_cast<int>(arguments.size()) < command_line_argument_limit) {
    while (command_line_blank(*p)) ++p;
    if (*p == 0) break;
    if (*p == '"') {
      char* close = std::strchr(p + 1, '"');
      arguments.push_back(p + 1);
      if (close == nullptr) break;
      *close = 0;
      p = close + 1;
      continue;
    }
    arguments.push_back(p);
    while (*p != 0 && !command_line_blank(*p)) ++p;
    if (*p != 0) *p++ = 0;
  }
  g_command_line_arguments = std::move(arguments);
  // The null ends the array for readers that don't know the count, and is left out of the result:
  // "a b" c "d gives a b, c and d, and the answer is 3.
  g_command_line_arguments.push_back(nullptr);
  return static_cast<int>(g_command_line_arguments.size()) - 1;
}

const char* const* command_line_arguments() {
  const std::lock_guard<std::mutex> hold(g_command_line_lock);
  return g_command_line_arguments.empty() ? nullptr : g_command_line_arguments.data();
}

void free_command_line() {
  const std::lock_guard<std::mutex> hold(g_command_line_lock);
  g_command_line_arguments.clear();
  g_command_line_copy.clear();
}

}  // namespace quelm
