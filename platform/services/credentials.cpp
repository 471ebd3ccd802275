// The credential prompts on GTK 3 (a modal dialog run on the calling thread's own main loop) and,
// without a display, on the controlling terminal.
#include "platform/services/credentials.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::atomic<platform::password_prompt_answer> g_answer{nullptr};
std::atomic<platform::credential_prompt_answer> g_credential_answer{nullptr};
std::mutex g_terminal_lock;
std::string g_terminal_path = "/dev/tty";

// The headless setting wins over DISPLAY and WAYLAND_DISPLAY, and an empty variable counts as
// unset. This reads only the environment; whether the display really opens is left to
// gtk_init_check in the callers.
bool has_display() {
  const char* headless = std::getenv("ZELQ_DISPLAY");
  if (headless != nullptr && std::strcmp(headless, "headless") == 0) return false;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != 0) return true;
  }
  return false;
}

void wipe(void* data, std::size_t size) {
  // Writes through a volatile pointer must be carried out; plain stores to memory about to be
  // released could be dropped by the optimiser.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size-- > 0) *p++ = 0;
}

// Lives on run_dialog's stack and is handed to the idle callback by address, so it is valid only
// while that call runs. The widgets belong to the dialog and go with it.
struct prompt {
  GtkWidget* dialog = nullptr;
  GtkWidget* name = nullptr;
  GtkWidget* entry = nullptr;
};

// The stand-ins answer once the dialog is on the screen, as a user would.
gboolean answer_when_shown(gpointer data) {
  auto* p = static_cast<prompt*>(data);
  const platform::password_prompt_answer answer = g_answer.load();
  if (answer == nullptr) return G_SOURCE_REMOVE;
  std::vector<char> typed(1024, '\0');
  const bool confirm = answer(typed.data(), typed.size());
  typed.back() = 0;
  if (confirm) gtk_entry_set_text(GTK_ENTRY(p->entry), typed.data());
  wipe(typed.data(), typed.size());
  // This response is what ends gtk_dialog_run in run_dialog, which then goes on as if a button had
  // been pressed.
  gtk_dialog_response(GTK_DIALOG(p->dialog), confirm ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
  return G_SOURCE_REMOVE;
}

gboolean answer_credentials_when_shown(gpointer data) {
  auto* p = static_cast<prompt*>(data);
  const platform::credential_prompt_answer answer = g_credential_answer.load();
  if (answer == nullptr) return G_SOURCE_REMOVE;
  std::string user = gtk_entry_get_text(GTK_ENTRY(p->name));
  std::vector<char> typed(1024, '\0');
  const bool confirm = answer(user, typed.data(), typed.size());
  typed.back() = 0;
  if (confirm) {
    gtk_entry_set_text(GTK_ENTRY(p->name), user.c_str());
    gtk_entry_set_text(GTK_ENTRY(p->entry), typed.data());
  }
  wipe(typed.data(), typed.size());
  gtk_dialog_response(GTK_DIALOG(p->dialog), confirm ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
  return G_SOURCE_REMOVE;
}

// The dialog: the message, the user name (editable or not) and the password entry. NO_ERROR with
// the password in the buffer and the user name in `user` once confirmed.
DWORD run_dialog(const char* caption, const char* message, std::string& user, bool editable_user, char* password,
                 std::size_t size, GSourceFunc stand_in) {
  prompt p;
  p.dialog = gtk_dialog_new_with_buttons(caption != nullptr ? caption : "", nullptr, GTK_DIALOG_MODAL, "_Cancel",
                                         GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(p.dialog), GTK_RESPONSE_OK);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(p.dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_set_spacing(GTK_BOX(area), 8);
  GtkWidget* text = gtk_label_new(message != nullptr ? message : "");
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 60);
  gtk_box_pack_start(GTK_BOX(area), text, FALSE, FALSE, 0);
  p.name = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(p.name), user.c_str());
  gtk_editable_set_editable(GTK_EDITABLE(p.name), editable_user);
  // A fixed name also gives up focus, so the keyboard goes past it to the password.
  gtk_widget_set_can_focus(p.name, editable_user);
  if (editable_user) gtk_entry_set_placeholder_text(GTK_ENTRY(p.name), "User name");
  gtk_box_pack_start(GTK_BOX(area), p.name, FALSE, FALSE, 0);
  p.entry = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(p.entry), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(p.entry), GTK_INPUT_PURPOSE_PASSWORD);
  // Enter in the password field triggers the default response, which is OK.
  gtk_entry_set_activates_default(GTK_ENTRY(p.entry), TRUE);
  gtk_box_pack_start(GTK_BOX(area), p.entry, FALSE, FALSE, 0);
  gtk_widget_show_all(p.dialog);
  // Typing starts at the first thing still to be filled in: the name if it can be edited and none
  // was offered, else the password.
  gtk_widget_grab_focus(editable_user && user.empty() ? p.name : p.entry);
  // An idle source runs only when a main loop does, so the callback cannot fire before
  // gtk_dialog_run has started.
  if (stand_in != nullptr) g_idle_add(stand_in, &p);
  const gint response = gtk_dialog_run(GTK_DIALOG(p.dialog));
  // Holds for the Cancel button and for closing the window, since anything but OK leaves it
  // unchanged.
  DWORD result = ERROR_CANCELLED;
  if (response == GTK_RESPONSE_OK) {
    const char* typed = gtk_entry_get_text(GTK_ENTRY(p.entry));
    const std::size_t length = std::strlen(typed);
    // Counts bytes, not characters, and needs one more for the terminator: a size of 8 takes 7
    // bytes and refuses 8. Nothing is cut short to fit.
    if (length < size) {
      std::memcpy(password, typed, length + 1);
      if (editable_user) user = gtk_entry_get_text(GTK_ENTRY(p.name));
      result = NO_ERROR;
    } else {
      result = ERROR_INSUFFICIENT_BUFFER;
    }
  }
  // The entry's own buffer is cleared before the widget goes away.
  gtk_entry_set_text(GTK_ENTRY(p.entry), "");
  gtk_widget_destroy(p.dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return result;
}

// ---- the terminal ----------------------------------------------------------------------------

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A write may take only part of the text or be interrupted by a signal; both go on from
    // `done`. Empty text succeeds without a write.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One line, byte by byte (nothing of the next answer is taken); false at the end of the input
// before a line end. The line end is dropped.
bool read_line(int fd, std::vector<char>& line) {
  line.clear();
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // Whatever was read before the end stays in `line`, so the caller has to clear it on failure
    // too.
    if (n <= 0) return false;
    if (c == '\n' || c == '\r') return true;
    line.push_back(c);
  }
}

DWORD ask_on_terminal(const char* caption, const char* message, std::string& user, char* password, std::size_t size) {
  std::string path;
  {
    std::lock_guard hold(g_terminal_lock);
    // Copied so that the lock is not held while the user types.
    path = g_terminal_path;
  }
  // O_NOCTTY keeps the opened terminal from becoming the process's controlling one.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return ERROR_NOT_SUPPORTED;
  termios saved{};
  // Fails for a path that is not a terminal. Without the saved settings echo could not be put
  // back, so the prompt is not attempted.
  if (::tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    return ERROR_NOT_SUPPORTED;
  }
  std::string intro = caption != nullptr ? caption : "";
  // Caption "A" and message "B" give "A", "B" on two lines; an empty part adds no blank line.
  if (message != nullptr && *message != 0) intro += std::string(intro.empty() ? "" : "\n") + message;
  if (!intro.empty()) intro += "\n";
  DWORD result = ERROR_CANCELLED;
  std::vector<char> line;
  if (write_all(fd, intro + "User name" + (user.empty() ? std::string() : " [" + user + "]") + ": ") &&
      read_line(fd, line)) {
    std::string typed_user(line.begin(), line.end());
    if (typed_user.empty()) typed_user = user;
    termios quiet = saved;
    // ECHONL goes as well, since it would echo the line end even with ECHO off. Line editing is
    // left on, so backspace still works.
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    // Echo is off before the question shows, so nothing typed after it is ever echoed.
    if (::tcsetattr(fd, TCSANOW, &quiet) == 0 && write_all(fd, "Password: ")) {
      const bool answered = read_line(fd, line);
      ::tcsetattr(fd, TCSANOW, &saved);
      // The user's Enter was not echoed, so the cursor has to be moved off the prompt line.
      write_all(fd, "\n");
      // With neither a typed nor an offered user name the result stays ERROR_CANCELLED, whatever
      // password was given.
      if (answered && !typed_user.empty()) {
        if (line.size() < size) {
          std::memcpy(password, line.data(), line.size());
          password[line.size()] = 0;
          user = typed_user;
          result = NO_ERROR;
        } else {
          result = ERROR_INSUFFICIENT_BUFFER;
        }
      }
    }
  }
  // `line` holds the last input read, a partly typed password included, so it is cleared whether
  // or not the prompt succeeded.
  wipe(line.data(), line.size());
  ::close(fd);
  return result;
}

}  // namespace

namespace platform {

void set_password_prompt_answer(password_prompt_answer answer) { g_answer.store(answer); }
void set_credential_prompt_answer(credential_prompt_answer answer) { g_credential_answer.store(answer); }

// ask_on_terminal copies the path when it starts, so a change affects the next prompt and not one
// already waiting.
void set_prompt_terminal(const char* path) {
  std::lock_guard hold(g_terminal_lock);
  g_terminal_path = path != nullptr ? path : "/dev/tty";
}

DWORD prompt_for_password(const char* caption, const char* message, const char* user, char* password,
                          std::size_t size) {
  if (password == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR_INVALID_PARAMETER;
  }
  // Cleared before the display is checked, so returning without a dialog leaves no earlier content
  // in the buffer.
  wipe(password, size);
  // gtk_init_check reports a display that cannot be opened, where gtk_init would end the process.
  if (!has_display() || !gtk_init_check(nullptr, nullptr)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return ERROR_NOT_SUPPORTED;
  }
  std::string name = user != nullptr ? user : "";
  const DWORD result = run_dialog(caption, message, name, false, password, size,
                                  g_answer.load() != nullptr ? answer_when_shown : nullptr);
  if (result != NO_ERROR) wipe(password, size);
  SetLastError(result);
  return result;
}

DWORD prompt_for_credentials(const char* caption, const char* message, std::string& user, char* password,
                             std::size_t size) {
  if (password == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR_INVALID_PARAMETER;
  }
  wipe(password, size);
  // The prompts work on a copy, so the caller's name changes only on success.
  std::string answer = user;
  DWORD result = ERROR_NOT_SUPPORTED;
  if (has_display() && gtk_init_check(nullptr, nullptr)) {
    result = run_dialog(caption, message, answer, true, password, size,
                        g_credential_answer.load() != nullptr ? answer_credentials_when_shown : nullptr);
    // The dialog can be confirmed without a name. By then the password is already in the buffer,
    // and turning the result into a failure gets it cleared below.
    if (result == NO_ERROR && answer.empty()) result = ERROR_CANCELLED;
  } else {
    // Reached when no display is named and also when the named one does not open.
    result = ask_on_terminal(caption, message, answer, password, size);
  }
  if (result == NO_ERROR) {
    user = answer;
  } else {
    wipe(password, size);
  }
  SetLastError(result);
  return result;
}

}  // namespace platform
