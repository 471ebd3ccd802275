// The console on the terminal of the process's standard output, its output buffer and the
// printf-style console output.
#include "os/windows/console.h"

#include <cstdio>
#include <string>

#include "platform/kernel/kernel_console.h"
#include "platform/kernel/kernel_text.h"
#include "streams/plain_text_ostream.h"
#include "text/parse/msvc_runtime.h"

// ---- std_out_buffer -----------------------------------------------------------------------------

std_out_buffer::std_out_buffer(quelm::application* app) : ::object(app), ::file::file(app) {}
std_out_buffer::~std_out_buffer() = default;

void std_out_buffer::write(const void* data, memsize count) {
  m_last_ok = count == 0 || platform::write_standard_output(data, static_cast<std::size_t>(count));
}

filesize std_out_buffer::seek(filesize, ::file::e_seek) { return 0; }

// ---- console::window ----------------------------------------------------------------------------

namespace console {

window::window(quelm::application* app) : object(app), m_pout(adopt_new(new ::file::plain_text_ostream(app))) {}
window::~window() = default;

}  // namespace console

// ---- windows::console ---------------------------------------------------------------------------

namespace windows {

namespace {

// Console colour bits are blue 1, green 2, red 4; the terminal's colour numbers red 1, green 2,
// blue 4.
int console_terminal_colour(uint32 bits) { return ((bits & 4) ? 1 : 0) | ((bits & 2) ? 2 : 0) | ((bits & 1) ? 4 : 0); }

}  // namespace

string text_attribute_sequence(uint32 attribute) {
  const uint32 foreground = attribute & 0x0F;
  const uint32 background = (attribute >> 4) & 0x0F;
  std::string text = "\x1b[0;";
  text += std::to_string(((foreground & 8) ? 90 : 30) + console_terminal_colour(foreground));
  text += ";";
  text += std::to_string(((background & 8) ? 100 : 40) + console_terminal_colour(background));
  text += "m";
  return string(text.c_str(), static_cast<strsize>(text.size()));
}

int32 fill_attribute_cells(int32 rows, int32 columns, int32 first_row, int32 count) {
  if (count < 0) count = count + rows + 1;
  int32 covered = rows - first_row;
  if (count < covered) covered = count;
  if (covered <= 0 || columns <= 0) return 0;
  return covered * columns;
}

console::console(quelm::application* app) : object(app), ::console::window(app), m_pbuffer(adopt_new(new std_out_buffer(app))) {
  m_pout->set_file(m_pbuffer.get());
}

console::~console() { m_pout->set_file(nullptr); }

bool console::send(const char* text) {
  m_pbuffer->write_string(string(text));
  return m_pbuffer->last_write_ok();
}

bool console::redirect_io() { return std::setvbuf(stderr, nullptr, _IONBF, 0) == 0; }

bool console::set_size(int32 new_rows, int32 new_columns) {
  if (new_rows <= 0 || new_columns <= 0) return false;
  rows = new_rows;
  columns = new_columns;
  const std::string text = "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t";
  return send(text.c_str());
}

bool console::show_cursor(bool show) { return send(show ? "\x1b[?25h" : "\x1b[?25l"); }

bool console::set_cursor_position(int32 row, int32 column) {
  if (row < 0 || column < 0) return false;
  const std::string text = "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
  return send(text.c_str());
}

bool console::set_text_attribute(uint32 attribute) { return send(text_attribute_sequence(attribute).c_str()); }

bool console::fill_attribute(uint32, int32, int32) { return false; }

void console::write(const char* text) {
  if (text != nullptr) send(text);
}

}  // namespace windows

// ---- console output -----------------------------------------------------------------------------

int console_vprintf(const char* format, va_list arguments) {
  char buffer[msvc::wvsprintf_limit];
  va_list args;
  va_copy(args, arguments);
  const int length = msvc::wvsprintf(buffer, sizeof buffer, format != nullptr ? format : "", args);
  va_end(args);
  platform::write_standard_output(buffer, static_cast<std::size_t>(length));
  return length;
}

int console_printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = console_vprintf(format, arguments);
  va_end(arguments);
  return length;
}
