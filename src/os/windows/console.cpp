// The console on the terminal of the process's standard output, its output buffer and the
// printf-style console output.
#include "os/windows/console.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <algorithm>
#include <string>
#include <utility>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_console.h"
#include "platform/kernel/kernel_std_handles.h"
#include "platform/kernel/kernel_text.h"
#include "streams/plain_text_ostream.h"
#include "text/parse/msvc_runtime.h"

// ---- std_out_buffer -----------------------------------------------------------------------------

std_out_buffer::std_out_buffer(quelm::application* app) : ::object(app), ::file::file(app) {}
// Defined here rather than in the header, like the other destructors of this file that have
// nothing of their own to release.
std_out_buffer::~std_out_buffer() = default;

// The result is kept, not returned: send reads it back through last_write_ok. An empty write
// counts as a success without reaching the platform.
void std_out_buffer::write(const void* data, memsize count) {
  m_last_ok = count == 0 || platform::write_standard_output(data, static_cast<std::size_t>(count));
}

filesize std_out_buffer::seek(filesize, ::file::e_seek) { return 0; }

// ---- console::window ----------------------------------------------------------------------------

namespace console {

// The text stream starts without a target here; windows::console attaches its own buffer in its
// constructor and detaches it in its destructor.
window::window(quelm::application* app) : object(app), m_pout(adopt_new(new ::file::plain_text_ostream(app))) {}
window::~window() = default;

}  // namespace console

// ---- windows::console ---------------------------------------------------------------------------

namespace windows {

namespace {

// Asked for again at each use rather than stored, so a handle replaced in between, as AllocConsole
// may do, is picked up.
HANDLE standard_output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

}  // namespace

string text_attribute_sequence(uint32 attribute) {
  const std::string text = platform::console_attribute_sequence(static_cast<WORD>(attribute));
  return string(text);
}

// With 25 rows of 80 columns and first_row 20, a count of 3 gives 3 * 80 = 240 cells; -1 becomes
// 25, is cut to the 5 rows left and gives 400. A negative count reaching past the top, such as
// -30, stays negative and covers nothing.
int32 fill_attribute_cells(int32 rows, int32 columns, int32 first_row, int32 count) {
  if (count < 0) count = count + rows + 1;
  int32 covered = rows - first_row;
  if (count < covered) covered = count;
  if (covered <= 0 || columns <= 0) return 0;
  return covered * columns;
}

// The console's output buffer: what its text stream writes lands in the cells too.
class console::output : public std_out_buffer {
public:
  // The virtual bases object and file are built by the most derived class, so they are named here
  // again; the app passed on by std_out_buffer's own constructor does not reach them.
  output(quelm::application* app, console* owner) : object(app), ::file::file(app), std_out_buffer(app), m_owner(owner) {}
  void write(const void* data, memsize count) override {
    m_owner->record(static_cast<const char*>(data), static_cast<std::size_t>(count));
    std_out_buffer::write(data, count);
  }

private:
  // Not owned: the console holds this buffer and so outlives it.
  console* m_owner;
};

console::console(quelm::application* app)
    : object(app), ::console::window(app), m_pbuffer(adopt_new(new output(app, this))) {
  m_pout->set_file(m_pbuffer.get());
  // The process's terminal is the console; without one the text still goes to the standard output.
  AllocConsole();
  CONSOLE_FONT_INFOEX font{};
  font.cbSize = sizeof font;
  // The current font is read first so that the fields not set below keep valid values; when it
  // cannot be read, the font is left alone.
  if (GetCurrentConsoleFontEx(standard_output(), FALSE, &font)) {
    font.nFont = 0;
    font.dwFontSize = COORD{14, 24};
    font.FontFamily = 54;
    font.FontWeight = 800;
    const char16_t face[] = u"Lucida Console";
    // The array's terminating zero is copied along with the name.
    std::copy(std::begin(face), std::end(face), font.FaceName);
    SetCurrentConsoleFontEx(standard_output(), FALSE, &font);
  }
}

console::~console() {
  FreeConsole();
  // m_pout lives in the base and is destroyed after m_pbuffer, so the stream must let go of the
  // buffer before the members go.
  m_pout->set_file(nullptr);
}

// Control sequences go out as they are, past the cells.
bool console::send(const char* text) {
  const std::size_t length = std::strlen(text);
  // The qualified call bypasses output::write, which would record the text into the cells. The
  // length comes from strlen, so text ends at its first zero byte.
  m_pbuffer->std_out_buffer::write(text, static_cast<memsize>(length));
  return m_pbuffer->last_write_ok();
}

// Moves to the start of the next row. On the last row the cursor stays there and the cells move up
// instead, so m_cells keeps its size of rows * columns.
void console::next_line() {
  m_column = 0;
  if (++m_row < rows) return;
  m_row = rows > 0 ? rows - 1 : 0;
  if (m_cells.empty()) return;
  // The terminal scrolls: the top row goes, an empty one comes at the bottom.
  m_cells.erase(m_cells.begin(), m_cells.begin() + columns);
  // The cells added at the end are fresh ones: no text and attribute 0x07, whatever the current
  // attribute is.
  m_cells.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
}

void console::put_character(std::string character) {
  // Wrapping waits for the next character: after a full row of 80 the column stays at 80, and a
  // line end arriving then moves down one row, not two.
  if (m_column >= columns) next_line();
  // The cursor may lie outside the cells, since set_cursor_position accepts positions up to
  // 0x7FFF; such a character is not stored but still advances the column.
  if (m_row >= 0 && m_row < rows && m_column >= 0 && m_column < columns) {
    cell& at = m_cells[static_cast<std::size_t>(m_row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(m_column)];
    at.text = std::move(character);
    at.attribute = m_attribute;
  }
  ++m_column;
}

void console::record(const char* text, std::size_t size) {
  // Before set_size there are no cells to follow the text into.
  if (rows <= 0 || columns <= 0) return;
  for (std::size_t i = 0; i < size;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      next_line();
      ++i;
    } else if (c == '\r') {
      m_column = 0;
      ++i;
    } else if (c == '\t') {
      // Tab stops are every 8 columns: from column 5 to 8, from 8 to 16. At 80 columns a tab from
      // 78 stops at 80, so the next character wraps.
      m_column = (m_column / 8 + 1) * 8;
      if (m_column > columns) m_column = columns;
      ++i;
    } else if (c == '\b') {
      if (m_column > 0) --m_column;
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      ++i;
    } else {
      // One cell per character: its lead byte and continuation bytes together.
      std::size_t end = i + 1;
      while (end < size && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      // For the bytes C3 A9 the second matches the continuation pattern, so both go into one cell
      // and the column advances by one.
      put_character(std::string(text + i, end - i));
      i = end;
    }
  }
}

bool console::redirect_io() { return std::setvbuf(stderr, nullptr, _IONBF, 0) == 0; }

bool console::set_size(int32 new_rows, int32 new_columns) {
  if (new_rows <= 0 || new_columns <= 0) return false;
  // The cells that still fit keep what they show.
  std::vector<cell> cells(static_cast<std::size_t>(new_rows) * static_cast<std::size_t>(new_columns));
  // The index depends on the row width, so the old rows and columns must stay in place until the
  // copy is done: going from 80 to 120 columns, row 1 column 2 moves from index 82 to 122.
  for (int32 r = 0; r < rows && r < new_rows; ++r)
    for (int32 c = 0; c < columns && c < new_columns; ++c)
      cells[static_cast<std::size_t>(r * new_columns + c)] = m_cells[static_cast<std::size_t>(r * columns + c)];
  m_cells = std::move(cells);
  rows = new_rows;
  columns = new_columns;
  // The corners are inclusive: 25 rows of 80 columns give right 79 and bottom 24.
  const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
  if (!SetConsoleWindowInfo(standard_output(), TRUE, &window)) return false;
  // The terminal keeps its own scroll-back; what the window shows is what counts.
  SetConsoleScreenBufferSize(standard_output(), COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)});
  return true;
}

bool console::show_cursor(bool show) {
  CONSOLE_CURSOR_INFO info{};
  // Read first so that changing the visibility keeps the cursor's size.
  if (!GetConsoleCursorInfo(standard_output(), &info)) return false;
  info.bVisible = show ? TRUE : FALSE;
  return SetConsoleCursorInfo(standard_output(), &info) != FALSE;
}

bool console::set_cursor_position(int32 row, int32 column) {
  // COORD holds 16-bit signed values, with the column as X and the row as Y.
  if (row < 0 || column < 0 || row > 0x7FFF || column > 0x7FFF) return false;
  if (!SetConsoleCursorPosition(standard_output(), COORD{static_cast<SHORT>(column), static_cast<SHORT>(row)})) return false;
  // Followed only once the terminal has moved, so the next recorded text lands in the cells where
  // it shows.
  m_row = row;
  m_column = column;
  return true;
}

bool console::set_text_attribute(uint32 attribute) {
  m_attribute = attribute;
  return SetConsoleTextAttribute(standard_output(), static_cast<WORD>(attribute)) != FALSE;
}

bool console::fill_attribute(uint32 attribute, int32 first_row, int32 count) {
  const int32 cells = first_row >= 0 ? fill_attribute_cells(rows, columns, first_row, count) : 0;
  if (cells <= 0) return false;
  DWORD filled = 0;
  if (FillConsoleOutputAttribute(standard_output(), static_cast<WORD>(attribute), static_cast<DWORD>(cells),
                                 COORD{0, static_cast<SHORT>(first_row)}, &filled))
    return true;
  // A terminal colours only what is written: the console writes its own cells again.
  // Saved cursor, the rows written again in the new colours, the cursor and colours as they were.
  std::string text = "\x1b" "7";
  text += text_attribute_sequence(attribute).c_str();
  // cells is a whole multiple of columns, so the division gives back the number of rows.
  for (int32 r = first_row; r < first_row + cells / columns; ++r) {
    // The sequence counts rows and columns from 1: row 0 is addressed as "1;1H".
    text += "\x1b[" + std::to_string(r + 1) + ";1H";
    for (int32 c = 0; c < columns; ++c) {
      cell& at = m_cells[static_cast<std::size_t>(r * columns + c)];
      at.attribute = attribute;
      text += at.text.empty() ? std::string(" ") : at.text;
    }
  }
  // Two literals, because "\x1b8" would be read as one longer hex escape.
  text += "\x1b" "8";
  text += text_attribute_sequence(m_attribute).c_str();
  // Sent past the cells: recording this text would store the sequences' printable characters as
  // content.
  return send(text.c_str());
}

void console::write(const char* text) {
  if (text == nullptr) return;
  record(text, std::strlen(text));
  send(text);
}

}  // namespace windows

// ---- console output -----------------------------------------------------------------------------

int console_vprintf(const char* format, va_list arguments) {
  char buffer[msvc::wvsprintf_limit];
  va_list args;
  // Formatting consumes the copy, so the caller's list stays usable and remains the caller's to
  // end.
  va_copy(args, arguments);
  const int length = msvc::wvsprintf(buffer, sizeof buffer, format != nullptr ? format : "", args);
  va_end(args);
  // The outcome of the write is not reported: the answer counts the characters formatted, not
  // those that arrived.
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
