// The platform layer's small system services: error texts, version tests, processor and atom
// queries, environment expansion, ANSI conversion, the per-thread fault translator and the
// keyboard's F1 test and key texts. None of them throws.
#pragma once

#include <cstdint>

#include "multithreading/mutex.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_time.h"
#include "platform/user/user.h"
#include "text/string.h"

class thread;
namespace quelm {
class application;
}

namespace windows {

// The system's text of an error code (empty when it has none) / of the calling thread's last one.
string format_system_error(uint32 code);
string last_error_text();
// The text of a code: the system's error text, else the text of the kernel's status code (a
// fault's code, say); empty when neither knows it.
string get_system_error_message_text(uint32 code);

// The version tests of the framework: every feature of the versions they ask about is there, so
// the tests for "or greater" hold and is_before_8 does not.
bool is_xp_or_greater();
bool is_vista_or_greater();
int is_vista_or_greater_value();
bool is_8_or_greater();
bool is_before_8();

int get_processor_count();
bool is_wow64_process();
// Whether the local or the global table knows a name for the atom (a name too long for the
// 256-byte buffer counts as known).
bool atom_has_name(uint32 atom);
// False for values above 0xFFFF without asking the tables.
bool is_named_atom(std::uintptr_t value);

// %NAME% references replaced from the environment (at most 16,384 UTF-16 units).
string expand_environment_strings(const char* text);
// count UTF-16 units in the ANSI code page (UTF-8 here), cut at a NUL unit.
void to_ansi(int count, const char16_t* text, string& out);

// The thread's fault translator, installed / put back inside a catch-all; false when that threw.
// A null thread detaches trivially.
bool attach_thread_translator(::thread* target);
bool detach_thread_translator(::thread* target);

// F1 pressed (not repeated) without Shift, Ctrl or Alt.
bool is_plain_f1_key(const MSG* message);
// The text the key types under the current shift and caps-lock state: upper case when exactly
// one of them is on.
string key_text(uint32 virtual_key, uint32 scan_code);

// The pure-call handler: throws simple_exception for the calling thread's application. Callers
// that find a pure call themselves (a slot still unset) call it and the exception travels.
[[noreturn]] void on_pure_call();
// Puts the handler in force for the run-time's pure-call hook (the platform start does this).
void initialize_pure_call_handler();
bool pure_call_handler_installed();
// What the run-time's pure-call hook does: the compiler calls that hook as a function that
// neither throws nor returns, so the handler's exception is made (its log line and call stack
// written), its description and stack go to the standard error after "pure virtual function
// call", and the process aborts. Before the handler is in force only the first line is written.
[[noreturn]] void on_runtime_pure_call() noexcept;

// A software exception without arguments, for the calling thread's fault translator.
[[noreturn]] void raise_exception(uint32 code, uint32 flags);
// The file's creation, last-access and last-write times; false for a handle that is not a file.
bool get_file_times(HANDLE file, FILETIME* creation, FILETIME* last_access, FILETIME* last_write);

// The first child of the parent, in Z order, with a non-zero control id (low 16 bits), the
// visible style and a window rectangle holding the point (the parent's client co-ordinates);
// null when none.
HWND child_window_from_point(HWND parent, POINT client_point);
// The window's class name (at most 32 characters) equals the name, letter case aside.
bool class_name_is(HWND window, const char* class_name);
// A combo box whose style's low four bits are the given style.
bool is_combo_box(HWND window, uint32 style);

// Blocks the user's input for its life, holding its own mutex meanwhile.
class block_input : virtual public ::object {
public:
  explicit block_input(quelm::application* owner);
  ~block_input() override;
  block_input(const block_input&) = delete;
  block_input& operator=(const block_input&) = delete;
  bool is_blocked() const { return m_blocked; }
  // Gives input back early (once; the destructor then has nothing to do).
  void unblock();

private:
  ::mutex m_mutex;
  bool m_blocked = false;
  bool m_locked = false;
};

// Sends Ctrl+Shift+Q to the window with input blocked, pausing delay_ms / 8 after each key event
// and delay_ms at the end; false (input unblocked) as soon as the window has not or loses the
// focus.
bool send_key_chord(HWND window, uint32 delay_ms, quelm::application* owner);

}  // namespace windows
