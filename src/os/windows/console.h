// The console window interface and its class on this platform: the text console a framework
// program writes to beside its windows. The interface's operations answer failure until a class
// implements them. Here the console is the terminal of the process's standard output: cursor,
// colours and size are the terminal's control sequences, and the console keeps the cells it wrote
// so that it can colour them again.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

#include "containers/smart_pointer.h"
#include "object_model/object.h"
#include "streams/file.h"

namespace file {
class plain_text_ostream;
}

// The stream the console's text output lands in: every write goes whole to the process's standard
// output. Seeking does nothing and reports position 0.
class std_out_buffer : virtual public ::file::file {
public:
  explicit std_out_buffer(quelm::application* app = nullptr);
  ~std_out_buffer() override;

  void write(const void* data, memsize count) override;
  filesize seek(filesize offset, ::file::e_seek origin) override;
  // Whether the last write reached the output.
  bool last_write_ok() const { return m_last_ok; }

private:
  bool m_last_ok = true;
};

namespace console {

class window : virtual public ::object {
public:
  explicit window(quelm::application* app = nullptr);
  ~window() override;

  virtual bool redirect_io() { return false; }
  virtual bool set_size(int32 rows, int32 columns) { (void)rows, (void)columns; return false; }
  virtual bool show_cursor(bool show) { (void)show; return false; }
  virtual bool set_cursor_position(int32 row, int32 column) { (void)row, (void)column; return false; }
  virtual bool set_text_attribute(uint32 attribute) { (void)attribute; return false; }
  virtual bool fill_attribute(uint32 attribute, int32 first_row, int32 count) {
    (void)attribute, (void)first_row, (void)count;
    return false;
  }
  virtual void write(const char* text) { (void)text; }

  // The console's plain-text output; its target is the class's output buffer once one is set.
  ::file::plain_text_ostream& out() { return *m_pout; }

protected:
  smart_pointer<::file::plain_text_ostream> m_pout;
};

}  // namespace console

namespace windows {

class console : virtual public ::console::window {
public:
  explicit console(quelm::application* app = nullptr);
  ~console() override;

  // The standard streams already are the terminal's: the error stream is made unbuffered.
  bool redirect_io() override;
  // Asks the terminal for the size (xterm's resize sequence) and keeps it.
  bool set_size(int32 rows, int32 columns) override;
  bool show_cursor(bool show) override;
  // Row and column count from 0.
  bool set_cursor_position(int32 row, int32 column) override;
  // The console attribute (foreground blue 1, green 2, red 4, intensity 8; the background the same
  // four bits above them) as the terminal's colour selection.
  bool set_text_attribute(uint32 attribute) override;
  // Gives whole rows the attribute: from the first row, count rows (a negative count counts from
  // the end, -1 being the last row), never past the last. The rows' cells are written again in the
  // new colours, the cursor and the current attribute staying as they were. False when no cell is
  // covered (before set_size, or from a row past the last).
  bool fill_attribute(uint32 attribute, int32 first_row, int32 count) override;
  void write(const char* text) override;

  int32 rows = 0;
  int32 columns = 0;

private:
  class output;
  // One character cell as the console wrote it (empty text: never written, shown as a space).
  struct cell {
    std::string text;
    uint32 attribute = 0x07;
  };
  bool send(const char* text);
  // Follows text written at the cursor into the cells: line ends, carriage returns, tabs, wrapping
  // at the last column and scrolling at the last row.
  void record(const char* text, std::size_t size);
  void put_character(std::string character);
  void next_line();

  smart_pointer<std_out_buffer> m_pbuffer;
  std::vector<cell> m_cells;
  int32 m_row = 0;
  int32 m_column = 0;
  uint32 m_attribute = 0x07;
};

// The terminal's colour selection for a console attribute.
string text_attribute_sequence(uint32 attribute);
// The cells fill_attribute covers for a console of rows x columns: from the first row, count rows
// (a negative count counts from the end: count + rows + 1), never past the last row.
int32 fill_attribute_cells(int32 rows, int32 columns, int32 first_row, int32 count);

}  // namespace windows

// Formats with the framework's formatted print (msvc::wvsprintf: no floating point, at most 1023
// characters) and writes the text to the standard output; answers the characters formatted.
int console_printf(const char* format, ...);
int console_vprintf(const char* format, va_list arguments);
