// The credential prompt on GTK 3: a modal dialog run on the calling thread's own main loop.
#include "platform/services/credentials.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::atomic<platform::password_prompt_answer> g_answer{nullptr};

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
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size-- > 0) *p++ = 0;
}

struct prompt {
  GtkWidget* dialog = nullptr;
  GtkWidget* entry = nullptr;
};

// The stand-in answers once the dialog is on the screen, as a user would.
gboolean answer_when_shown(gpointer data) {
  auto* p = static_cast<prompt*>(data);
  const platform::password_prompt_answer answer = g_answer.load();
  if (answer == nullptr) return G_SOURCE_REMOVE;
  std::vector<char> typed(1024, '\0');
  const bool confirm = answer(typed.data(), typed.size());
  typed.back() = 0;
  if (confirm) gtk_entry_set_text(GTK_ENTRY(p->entry), typed.data());
  wipe(typed.data(), typed.size());
  gtk_dialog_response(GTK_DIALOG(p->dialog), confirm ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
  return G_SOURCE_REMOVE;
}

}  // namespace

namespace platform {

void set_password_prompt_answer(password_prompt_answer answer) { g_answer.store(answer); }

DWORD prompt_for_password(const char* caption, const char* message, const char* user, char* password,
                          std::size_t size) {
  if (password == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR_INVALID_PARAMETER;
  }
  wipe(password, size);
  if (!has_display() || !gtk_init_check(nullptr, nullptr)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return ERROR_NOT_SUPPORTED;
  }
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
  GtkWidget* name = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(name), user != nullptr ? user : "");
  gtk_editable_set_editable(GTK_EDITABLE(name), FALSE);
  gtk_widget_set_can_focus(name, FALSE);
  gtk_box_pack_start(GTK_BOX(area), name, FALSE, FALSE, 0);
  p.entry = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(p.entry), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(p.entry), GTK_INPUT_PURPOSE_PASSWORD);
  gtk_entry_set_activates_default(GTK_ENTRY(p.entry), TRUE);
  gtk_box_pack_start(GTK_BOX(area), p.entry, FALSE, FALSE, 0);
  gtk_widget_show_all(p.dialog);
  gtk_widget_grab_focus(p.entry);
  if (g_answer.load() != nullptr) g_idle_add(answer_when_shown, &p);
  const gint response = gtk_dialog_run(GTK_DIALOG(p.dialog));
  DWORD result = ERROR_CANCELLED;
  if (response == GTK_RESPONSE_OK) {
    const char* typed = gtk_entry_get_text(GTK_ENTRY(p.entry));
    const std::size_t length = std::strlen(typed);
    if (length < size) {
      std::memcpy(password, typed, length + 1);
      result = NO_ERROR;
    } else {
      result = ERROR_INSUFFICIENT_BUFFER;
    }
  }
  // The entry's own buffer is cleared before the widget goes away.
  gtk_entry_set_text(GTK_ENTRY(p.entry), "");
  gtk_widget_destroy(p.dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  SetLastError(result);
  return result;
}

}  // namespace platform
