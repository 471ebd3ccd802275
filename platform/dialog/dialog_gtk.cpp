// GTK 3 widgets for dialogs and controls: each window of a dialog gets a widget placed in its
// parent's GtkFixed at the window's pixel rectangle; the widget mirrors the model's state, and what
// a person does with it becomes the model's user actions. Message boxes are GTK message dialogs.
#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dialog/dialog_internal.h"
#include "platform/kernel/kernel_text.h"
#include "platform/user/display.h"

namespace platform::dialog {
namespace {

// Binds dialog windows to GTK widgets in both directions. gtk_attach picks a widget by control
// kind, wraps it in a gtk_peer and hands that to the window; a parent must be attached before its
// children, since they are placed in its container. Model changes arrive through the peer's
// *_changed methods, which read the window's state anew and push it into the widget. User input
// arrives through the signal callbacks, which carry the HWND and call model actions such as click
// or type_text. The peer's updating flag separates the two, so a widget changed by the model is
// not reported back as input.
constexpr int scrollbar_width = 14;
// A drop-down combo box's template height includes its open list; closed it is one line.
constexpr int combo_height = 24;

// Children of a dialog sit in a GtkFixed, or in a GtkLayout for a scrolling dialog: a layout
// clips its children to its own area and does not grow with them.
void put_child(GtkWidget* container, GtkWidget* child, int x, int y) {
  if (GTK_IS_LAYOUT(container)) {
    gtk_layout_put(GTK_LAYOUT(container), child, x, y);
  } else {
    gtk_fixed_put(GTK_FIXED(container), child, x, y);
  }
}

// A parent that is neither a layout nor a fixed leaves the child where it is, as those two are the
// containers handled here that place children by coordinates.
void move_child(GtkWidget* container, GtkWidget* child, int x, int y) {
  if (GTK_IS_LAYOUT(container)) {
    gtk_layout_move(GTK_LAYOUT(container), child, x, y);
  } else if (GTK_IS_FIXED(container)) {
    gtk_fixed_move(GTK_FIXED(container), child, x, y);
  }
}

// The link from one window to its widget. container_ is where child widgets go: the widget itself
// for most kinds, the inner GtkFixed of a top-level window, or the GtkLayout of a scrolling
// dialog.
class gtk_peer final : public window_peer {
 public:
  gtk_peer(HWND window, GtkWidget* widget, GtkWidget* container, bool top_level)
      : window_(window), widget_(widget), container_(container), top_level_(top_level) {
    // A new widget has a floating reference; sinking it gives the peer its own, so widget_ stays a
    // valid pointer even after the parent's widget has been destroyed and has let go of it.
    g_object_ref_sink(widget_);
  }
  ~gtk_peer() override {
    // Destroying takes the widget out of its parent and drops its signal handlers; the peer's own
    // reference is given up after that, because it may be the last one. The container and
    // scrollbar are inside the widget and go with it.
    gtk_widget_destroy(widget_);
    g_object_unref(widget_);
  }

  GtkWidget* container() const { return container_; }
  GtkWidget* widget() const { return widget_; }
  // True while the model is writing into the widget. GTK emits "changed", "toggled" and the like
  // for programmatic changes too, and the callbacks drop them while this is set.
  bool updating = false;
  GtkWidget* scrollbar = nullptr;  // a dialog with WS_VSCROLL
  // Set between button press and release on a track bar, so that on_scale_changed can tell a drag
  // from a single step.
  bool dragging = false;
  double wheel = 0;  // smooth scrolling not yet a whole notch, forward positive

  void geometry_changed() override {
    auto s = state_of(window_);
    if (s == nullptr) return;
    const int w = s->rect.right - s->rect.left;
    const int h = s->rect.bottom - s->rect.top;
    if (top_level_) {
      // The request goes to the inner container, not the window: the window is not resizable and
      // so takes its size from its content.
      gtk_widget_set_size_request(container_, w, h);
      return;
    }
    // A combo box with a template height of 100 is held to 24 pixels, while one of 20 keeps its
    // 20.
    gtk_widget_set_size_request(widget_, w, GTK_IS_COMBO_BOX(widget_) ? std::min(h, combo_height) : h);
    if (GtkWidget* parent = gtk_widget_get_parent(widget_); parent != nullptr) {
      move_child(parent, widget_, s->rect.left, s->rect.top);
    }
    if (scrollbar != nullptr) {
      // The dialog's width is shared by the content and the bar: at 200 pixels the content gets
      // 186 and the bar starts at x 186. The lower bounds keep a dialog narrower than the bar from
      // giving a zero or negative width or a negative position.
      gtk_widget_set_size_request(container_, std::max(1, w - scrollbar_width), h);
      gtk_fixed_move(GTK_FIXED(widget_), scrollbar, std::max(0, w - scrollbar_width), 0);
      gtk_widget_set_size_request(scrollbar, scrollbar_width, h);
    }
  }

  void visibility_changed() override {
    auto s = state_of(window_);
    if (s == nullptr) return;
    if ((s->style & WS_VISIBLE) != 0) {
      gtk_widget_show(widget_);
      // gtk_widget_show affects one widget, not what is inside it, so the inner container and the
      // scrollbar need calls of their own. Hiding needs just the outer widget, as nothing inside a
      // hidden widget is drawn.
      if (container_ != widget_) gtk_widget_show(container_);
      if (scrollbar != nullptr) gtk_widget_show(scrollbar);
      if (top_level_) gtk_window_present(GTK_WINDOW(widget_));
    } else {
      gtk_widget_hide(widget_);
    }
  }

  void enabled_changed() override { gtk_widget_set_sensitive(widget_, IsWindowEnabled(window_) != 0); }

  void text_changed() override {
    auto s = state_of(window_);
    if (s == nullptr) return;
    updating = true;
    if (top_level_) {
      gtk_window_set_title(GTK_WINDOW(widget_), s->text.c_str());
    } else if (GTK_IS_LABEL(widget_)) {
      // The tests go by widget type, so a check box is covered by the button case below. Widgets
      // of other types, such as scales and combo boxes, have no text to set here.
      gtk_label_set_text(GTK_LABEL(widget_), s->text.c_str());
    } else if (GTK_IS_BUTTON(widget_)) {
      gtk_button_set_label(GTK_BUTTON(widget_), s->text.c_str());
    } else if (GTK_IS_ENTRY(widget_)) {
      // Setting the text again would lose the cursor position, which matters when the model's new
      // text is what the person has just typed into this entry.
      if (std::strcmp(gtk_entry_get_text(GTK_ENTRY(widget_)), s->text.c_str()) != 0) {
        gtk_entry_set_text(GTK_ENTRY(widget_), s->text.c_str());
      }
    }
    updating = false;
  }

  void state_changed() override {
    auto c = control_of(window_);
    if (c == nullptr) return;
    updating = true;
    switch (c->kind) {
      case control_kind::check_box:
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget_), c->check == BST_CHECKED);
        break;
      case control_kind::edit:
        // Equal start and end select nothing and just place the caret.
        gtk_editable_select_region(GTK_EDITABLE(widget_), c->caret_start, c->caret_end);
        break;
      case control_kind::combo: {
        GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(widget_);
        // The list is rebuilt when it differs from the one last shown. Removing the rows also
        // clears the active one, so the selection has to be applied after this block; -1 leaves no
        // row active.
        if (shown_items_ != c->items) {
          gtk_combo_box_text_remove_all(combo);
          for (const std::string& item : c->items) gtk_combo_box_text_append_text(combo, item.c_str());
          shown_items_ = c->items;
        }
        if (gtk_combo_box_get_active(GTK_COMBO_BOX(combo)) != c->selection) {
          gtk_combo_box_set_active(GTK_COMBO_BOX(combo), c->selection);
        }
        break;
      }
      case control_kind::trackbar: {
        GtkRange* range = GTK_RANGE(widget_);
        // The range goes first because GTK clamps a value to the current range. The upper end is
        // kept at least one above the lower, so a range of 5 to 5 becomes 5 to 6 and is never
        // empty.
        gtk_range_set_range(range, c->range_min, std::max(c->range_max, c->range_min + 1));
        if (static_cast<int>(gtk_range_get_value(range)) != c->position) gtk_range_set_value(range, c->position);
        auto s = state_of(window_);
        // Marks can be added or cleared as a whole but not compared, so the tics last drawn are
        // remembered. On a change the marks are redrawn from nothing: one for each end of the
        // range, then the model's own.
        if (s != nullptr && (s->style & TBS_NOTICKS) == 0 && shown_tics_ != c->tics) {
          gtk_scale_clear_marks(GTK_SCALE(widget_));
          for (int tic : {c->range_min, c->range_max}) gtk_scale_add_mark(GTK_SCALE(widget_), tic, GTK_POS_BOTTOM, nullptr);
          for (int tic : c->tics) gtk_scale_add_mark(GTK_SCALE(widget_), tic, GTK_POS_BOTTOM, nullptr);
          shown_tics_ = c->tics;
        }
        break;
      }
      default:
        break;
    }
    updating = false;
  }

  void scroll_changed() override {
    if (scrollbar == nullptr) return;
    auto s = state_of(window_);
    if (s == nullptr) return;
    updating = true;
    GtkAdjustment* a = gtk_range_get_adjustment(GTK_RANGE(scrollbar));
    // All values are set in one call, so the position is not clamped against a half-updated range.
    // GTK stops the value at the maximum less the page: with 0 to 300 and a page of 100 the bar
    // reaches 200. A page of 0 still pages by 1.
    gtk_adjustment_configure(a, s->vertical.pos, s->vertical.min, s->vertical.max, 1, s->vertical.page ? s->vertical.page : 1,
                             s->vertical.page);
    updating = false;
  }

 private:
  HWND window_;
  GtkWidget* widget_;
  GtkWidget* container_;
  bool top_level_;
  // What the combo box and the scale currently display, kept by state_changed to skip needless
  // rebuilds.
  std::vector<std::string> shown_items_;
  std::vector<int> shown_tics_;
};

// Null when the window has no state, has no peer yet, or has a peer of another kind, so callers
// have to test the result.
gtk_peer* peer_of(HWND window) {
  auto s = state_of(window);
  return s != nullptr ? dynamic_cast<gtk_peer*>(s->peer.get()) : nullptr;
}

// A window without a peer counts as busy too: a signal emitted while gtk_attach is still building
// the widget is dropped in the same way as one caused by the model.
bool busy(HWND window) {
  gtk_peer* p = peer_of(window);
  return p == nullptr || p->updating;
}

// The callbacks get the window handle and not the peer, so each looks the peer up when it runs and
// holds no pointer to it between signals.
HWND handle_of(gpointer data) { return static_cast<HWND>(data); }

void on_clicked(GtkButton*, gpointer data) {
  if (!busy(handle_of(data))) click(handle_of(data));
}
void on_toggled(GtkToggleButton* button, gpointer data) {
  HWND w = handle_of(data);
  if (busy(w)) return;
  auto c = control_of(w);
  // GTK has already flipped the button when this runs, whereas the model flips its own state on a
  // click. Clicking just when the two differ brings the model level; a click when they agree would
  // set them apart.
  const UINT wanted = gtk_toggle_button_get_active(button) ? BST_CHECKED : BST_UNCHECKED;
  if (c != nullptr && c->check != wanted) click(w);
}
void on_entry_changed(GtkEditable* editable, gpointer data) {
  HWND w = handle_of(data);
  if (busy(w)) return;
  type_text(w, gtk_entry_get_text(GTK_ENTRY(editable)));
}
void on_combo_changed(GtkComboBox* combo, gpointer data) {
  HWND w = handle_of(data);
  if (busy(w)) return;
  const int active = gtk_combo_box_get_active(combo);
  // In a combo box with an entry, typing also emits "changed", with -1 for the active row; that is
  // no choice from the list.
  if (active >= 0) choose(w, active);
}
gboolean on_scale_pressed(GtkWidget*, GdkEvent*, gpointer data) {
  // This handler runs before the scale's own, so the flag is already set when the press itself
  // moves the value. Returning FALSE lets the scale go on to handle the press.
  if (gtk_peer* p = peer_of(handle_of(data))) p->dragging = true;
  return FALSE;
}
gboolean on_scale_released(GtkWidget*, GdkEvent*, gpointer data) {
  HWND w = handle_of(data);
  gtk_peer* p = peer_of(w);
  if (p != nullptr && p->dragging) {
    p->dragging = false;
    trackbar_released(w);
  }
  return FALSE;
}
void on_scale_changed(GtkRange* range, gpointer data) {
  HWND w = handle_of(data);
  gtk_peer* p = peer_of(w);
  if (p == nullptr || p->updating) return;
  const int position = static_cast<int>(gtk_range_get_value(range) + 0.5);
  // During a drag each step is reported as tracking and the end waits for the release. A key or
  // wheel step has no release, so TB_ENDTRACK is sent to the parent at once.
  trackbar_moved(w, position, p->dragging);
  if (!p->dragging) {
    SendMessageW(GetParent(w), WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(w));
  }
}
void on_scrollbar_changed(GtkRange* range, gpointer data) {
  HWND w = handle_of(data);
  if (busy(w)) return;
  scroll(w, SB_THUMBTRACK, static_cast<int>(gtk_range_get_value(range) + 0.5));
}
// The window of a widget (or of the nearest widget above it that has one).
constexpr char window_key[] = "zelq-window";
HWND window_of_widget(GtkWidget* widget) {
  // The parts inside a composite widget carry no handle; for the entry within a combo box the walk
  // goes up to the combo box itself. A null widget, as when a window loses its focus widget, gives
  // a null handle.
  for (; widget != nullptr; widget = gtk_widget_get_parent(widget)) {
    if (gpointer h = g_object_get_data(G_OBJECT(widget), window_key)) return handle_of(h);
  }
  return nullptr;
}

// Escape and Enter go to the dialog's loop as key messages of the control with the focus, where
// the dialog manager takes them; other keys stay with the widgets.
gboolean on_key_pressed(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  unsigned key = 0;
  switch (event->keyval) {
    case GDK_KEY_Escape: key = VK_ESCAPE; break;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: key = VK_RETURN; break;
    default: return FALSE;
  }
  // Enter or Escape together with Ctrl or Alt is left to GTK.
  if ((event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0) return FALSE;
  HWND target = window_of_widget(gtk_window_get_focus(GTK_WINDOW(widget)));
  // With no focused control the dialog itself gets the key. Returning TRUE below keeps GTK from
  // also acting on it, for instance by activating the focused button a second time.
  press_key(target != nullptr ? target : handle_of(data), key);
  return TRUE;
}

// The wheel over a scrolling dialog (or a track bar in one) is the dialog's: WM_MOUSEWHEEL, which
// scrolls it a line a notch; a track bar there never takes it.
gboolean on_wheel(GtkWidget*, GdkEventScroll* event, gpointer data) {
  HWND w = handle_of(data);
  gtk_peer* p = peer_of(w);
  if (p == nullptr) return TRUE;
  int notches = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP: notches = 1; break;
    case GDK_SCROLL_DOWN: notches = -1; break;
    case GDK_SCROLL_SMOOTH:
      // GTK counts scrolling down as positive, so the sign is turned. Whole notches are taken out
      // and the rest is kept: three steps of 0.4 down give -0.4, -0.8 and -1.2, the last of which
      // sends one notch of -1 and leaves -0.2.
      p->wheel -= event->delta_y;
      notches = static_cast<int>(p->wheel);
      p->wheel -= notches;
      break;
    default: return FALSE;
  }
  turn_wheel(w, notches);
  return TRUE;
}

bool in_scrolling_dialog(HWND window) {
  // The search starts at the parent, so the window's own WS_VSCROLL does not count, and it goes
  // through all ancestors, as a control may be nested several dialogs deep.
  for (HWND w = GetParent(window); w != nullptr; w = GetParent(w)) {
    auto s = state_of(w);
    if (s != nullptr && (s->style & WS_VSCROLL) != 0) return true;
  }
  return false;
}

// GTK moves the focus itself (Tab, a click); the model follows, and a scrolling list brings the
// focused row into view.
void on_set_focus(GtkWindow*, GtkWidget* focus, gpointer) {
  if (HWND target = window_of_widget(focus)) focus_moved(target);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // The close request is posted, so the dialog decides about it from its message loop and not
  // inside GTK's signal. TRUE stops GTK from destroying the window itself; the widget's life
  // belongs to the peer.
  PostMessageW(handle_of(data), WM_CLOSE, 0, 0);
  return TRUE;
}

void install_style() {
  // Compact widgets, so they fit the rectangles the templates give in dialog units. The templates'
  // 8-point dialog font has Arial's widths, which Liberation Sans keeps (texts of other scripts
  // come from fontconfig's fallback); a wider face runs labels into the controls beside them.
  static const char css[] =
      "* { font-family: \"Liberation Sans\", sans-serif; font-size: 8pt; }"
      "entry, button, combobox button, combobox entry { min-height: 16px; padding: 1px 4px; }"
      "checkbutton { padding: 0; } scale { padding: 4px 2px; min-height: 10px; }"
      "scale trough { min-height: 4px; } scale slider { min-height: 12px; min-width: 12px; margin: -5px; }";
  // Needs an initialised GTK, as the provider is attached to the default screen. Application
  // priority puts these rules above the theme's. The screen keeps its own reference, so the local
  // one is released at the end.
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

}  // namespace

bool gtk_ready() {
  // Worked out at the first call and then fixed for the process: a failed start is not tried
  // again, and later changes to the environment have no effect.
  static const bool ready = [] {
    const char* wanted = std::getenv("ZELQ_DISPLAY");
    if (wanted != nullptr && std::strcmp(wanted, "headless") == 0) return false;
    // GTK would set the locale from the environment itself and, where the C library has no
    // locale of that name (LANG=ja_JP.UTF-8 on a machine that never generated it), warn on the
    // terminal and fall back to ASCII. The environment's locale is taken when there is one,
    // else C.UTF-8: texts stay UTF-8 either way, and the resources pick their language from
    // LANG by themselves.
    if (std::setlocale(LC_ALL, "") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
    // Has to come before GTK is initialised, which is when GTK would otherwise set the locale.
    // gtk_init_check reports a missing display by its result, where gtk_init would end the
    // process.
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) return false;
    // GDK's own handler of a lost X server ends the process with 1.
    platform::end_quietly_when_display_goes();
    install_style();
    return true;
  }();
  return ready;
}

void gtk_attach(HWND window) {
  auto s = state_of(window);
  auto c = control_of(window);
  if (s == nullptr || c == nullptr) return;
  GtkWidget* parent_container = nullptr;
  // A parent without a peer has no container to put the child in, so the child gets no widget
  // either.
  if (s->parent != nullptr) {
    gtk_peer* parent = peer_of(s->parent);
    if (parent == nullptr) return;
    parent_container = parent->container();
  }
  const HWND h = window;
  GtkWidget* widget = nullptr;
  GtkWidget* container = nullptr;
  GtkWidget* scrollbar = nullptr;
  bool top_level = false;
  switch (c->kind) {
    case control_kind::dialog:
      if (s->parent == nullptr) {
        widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(widget), s->text.c_str());
        gtk_window_set_resizable(GTK_WINDOW(widget), FALSE);
        container = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(widget), container);
        g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), h);
        g_signal_connect(widget, "key-press-event", G_CALLBACK(on_key_pressed), h);
        // Connected to run after GTK's own handler, so the focus has already moved when the model
        // hears of it.
        g_signal_connect_after(widget, "set-focus", G_CALLBACK(on_set_focus), nullptr);
        top_level = true;
      } else if ((s->style & WS_VSCROLL) != 0) {
        widget = gtk_fixed_new();
        // A GtkFixed has no window of its own by default. This one needs it to receive the wheel
        // events asked for below, and the setting has to be made before the widget is realized.
        gtk_widget_set_has_window(widget, TRUE);
        container = gtk_layout_new(nullptr, nullptr);
        gtk_fixed_put(GTK_FIXED(widget), container, 0, 0);
        scrollbar = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, nullptr);
        gtk_fixed_put(GTK_FIXED(widget), scrollbar, 0, 0);
        g_signal_connect(scrollbar, "value-changed", G_CALLBACK(on_scrollbar_changed), h);
        gtk_widget_add_events(widget, GDK_SCROLL_MASK);
        g_signal_connect(widget, "scroll-event", G_CALLBACK(on_wheel), h);
      } else {
        widget = gtk_fixed_new();
        gtk_widget_set_has_window(widget, TRUE);
        container = widget;
      }
      break;
    case control_kind::button:
      widget = gtk_button_new_with_label(s->text.c_str());
      g_signal_connect(widget, "clicked", G_CALLBACK(on_clicked), h);
      break;
    case control_kind::check_box:
      widget = gtk_check_button_new_with_label(s->text.c_str());
      g_signal_connect(widget, "toggled", G_CALLBACK(on_toggled), h);
      break;
    case control_kind::edit:
      widget = gtk_entry_new();
      // A size request is a lower bound, and an entry's default minimum width could exceed a
      // narrow rectangle. Asking for one character lets the template's width decide; the entry
      // inside a combo box gets the same treatment.
      gtk_entry_set_width_chars(GTK_ENTRY(widget), 1);
      gtk_entry_set_text(GTK_ENTRY(widget), s->text.c_str());
      g_signal_connect(widget, "changed", G_CALLBACK(on_entry_changed), h);
      break;
    case control_kind::label:
      widget = gtk_label_new(s->text.c_str());
      gtk_label_set_xalign(GTK_LABEL(widget), 0);
      break;
    case control_kind::combo:
      // The combo style is a value in the low two bits, not a set of flags: CBS_DROPDOWNLIST is 3
      // and shares its bits with CBS_SIMPLE (1) and CBS_DROPDOWN (2), so the whole field is
      // compared. The other styles can be typed into and get an entry.
      widget = (s->style & 3) == CBS_DROPDOWNLIST ? gtk_combo_box_text_new() : gtk_combo_box_text_new_with_entry();
      if (GtkWidget* entry = gtk_bin_get_child(GTK_BIN(widget)); entry != nullptr && GTK_IS_ENTRY(entry)) {
        gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
      }
      g_signal_connect(widget, "changed", G_CALLBACK(on_combo_changed), h);
      break;
    case control_kind::trackbar:
      // The range of 0 to 100 is provisional; state_changed sets the model's range further down.
      widget = gtk_scale_new_with_range((s->style & TBS_VERT) != 0 ? GTK_ORIENTATION_VERTICAL
                                                                   : GTK_ORIENTATION_HORIZONTAL,
                                        0, 100, 1);
      gtk_scale_set_draw_value(GTK_SCALE(widget), FALSE);
      g_signal_connect(widget, "button-press-event", G_CALLBACK(on_scale_pressed), h);
      g_signal_connect(widget, "button-release-event", G_CALLBACK(on_scale_released), h);
      g_signal_connect(widget, "value-changed", G_CALLBACK(on_scale_changed), h);
      // Elsewhere the scale keeps GTK's own wheel handling, and its steps reach the model through
      // on_scale_changed.
      if (in_scrolling_dialog(h)) g_signal_connect(widget, "scroll-event", G_CALLBACK(on_wheel), h);
      break;
    default:
      widget = gtk_label_new("");
      break;
  }
  if (container == nullptr) container = widget;
  g_object_set_data(G_OBJECT(widget), window_key, h);
  auto peer = std::make_unique<gtk_peer>(h, widget, container, top_level);
  peer->scrollbar = scrollbar;
  gtk_peer* raw = peer.get();
  // The order matters from here on. The widget must be in its parent before geometry_changed can
  // move it, and the peer must be set before state_changed so that the callbacks find it and see
  // its updating flag. Showing comes last, when size and state are right; a widget not shown stays
  // hidden.
  if (parent_container != nullptr) put_child(parent_container, widget, s->rect.left, s->rect.top);
  set_peer(h, std::move(peer));
  raw->geometry_changed();
  raw->state_changed();
  raw->enabled_changed();
  if ((s->style & WS_VISIBLE) != 0) raw->visibility_changed();
}

void gtk_iteration(bool block) {
  if (block) {
    // A blocking iteration waits until some source is ready; this one-shot timer makes sure that
    // one is after 10 ms. Whatever else is pending is then handled without waiting.
    g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
    gtk_main_iteration_do(TRUE);
  }
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace platform::dialog

// ---- message boxes ----------------------------------------------------------------------------

namespace {

// Labels with the ids they return, in the order they are added to the box; default_button counts
// in the same order.
struct button_set {
  std::vector<std::pair<const char*, int>> buttons;
};

button_set buttons_of(UINT type) {
  switch (type & 0xF) {
    case MB_OKCANCEL: return {{{"OK", IDOK}, {"Cancel", IDCANCEL}}};
    case MB_ABORTRETRYIGNORE: return {{{"Abort", IDABORT}, {"Retry", IDRETRY}, {"Ignore", IDIGNORE}}};
    case MB_YESNOCANCEL: return {{{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}}};
    case MB_YESNO: return {{{"Yes", IDYES}, {"No", IDNO}}};
    case MB_RETRYCANCEL: return {{{"Retry", IDRETRY}, {"Cancel", IDCANCEL}}};
    default: return {{{"OK", IDOK}}};
  }
}

// The index is limited to the buttons there are: MB_YESNO with MB_DEFBUTTON3 asks for index 2,
// gets 1 and so answers IDNO.
int default_button(UINT type) {
  const button_set set = buttons_of(type);
  std::size_t index = (type & MB_DEFBUTTON3) == MB_DEFBUTTON3 ? 2 : (type & MB_DEFBUTTON2) != 0 ? 1 : 0;
  index = std::min(index, set.buttons.size() - 1);
  return set.buttons[index].second;
}

int message_box(HWND owner, const char* text, const char* caption, UINT type) {
  // A hook, when set, answers in place of any box. Without a hook and without a display the text
  // goes to stderr and the default button counts as pressed, so the caller never waits for a
  // person who cannot answer.
  if (auto hook = platform::current_message_box_hook()) return hook(owner, text, caption, type);
  if (platform::dialog::gtk_ready()) {
    const UINT icon = type & 0xF0;
    const GtkMessageType kind = icon == MB_ICONERROR      ? GTK_MESSAGE_ERROR
                                : icon == MB_ICONWARNING  ? GTK_MESSAGE_WARNING
                                : icon == MB_ICONQUESTION ? GTK_MESSAGE_QUESTION
                                                          : GTK_MESSAGE_INFO;
    // The text is passed as an argument of "%s", so a percent sign in it is shown and not read as
    // a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_NONE, "%s", text);
    gtk_window_set_title(GTK_WINDOW(dialog), caption);
    for (const auto& [label, id] : buttons_of(type).buttons) gtk_dialog_add_button(GTK_DIALOG(dialog), label, id);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), default_button(type));
    // Runs a loop of its own until the box is answered. The button ids are positive and GTK's own
    // responses negative, which is how a closed box is told from a pressed button.
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    // Handling the pending events right away takes the box off the screen before the caller goes
    // on, which may be long before GTK's loop runs again.
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    // Closing the box without a button is its cancel (or its only button).
    if (response < 0) return (type & 0xF) == MB_OK ? IDOK : (type & 0xF) == MB_YESNO ? IDNO : IDCANCEL;
    return response;
  }
  std::fprintf(stderr, "%s: %s\n", caption, text);
  return default_button(type);
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return message_box(owner, text != nullptr ? text : "", caption != nullptr ? caption : "Error", type);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  // The converted strings are held in locals because message_box works on plain pointers, which
  // must stay valid until the box is answered.
  const std::string t = platform::utf8_of_utf16(text);
  const std::string c = caption != nullptr ? platform::utf8_of_utf16(caption) : std::string("Error");
  return message_box(owner, t.c_str(), c.c_str(), type);
}
