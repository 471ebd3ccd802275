// install::trace: the install department's log. Every line is kept in memory and appended to the
// trace file "install-<platform>.log" in the install root; the current step title and progress
// line come back at least every 23 lines so that a reader joining late sees where it stands.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "filesystem/path.h"
#include "object_model/object.h"
#include "quelm/process_utilities.h"

namespace install {

class trace : virtual public ::object, public quelm::progress_listener {
public:
  explicit trace(quelm::application* app = nullptr);
  ~trace() override;
  trace(const trace&) = delete;
  trace& operator=(const trace&) = delete;

  // Appends the bytes at the end of the file and flushes; nothing without a file or text.
  virtual void write_text(const std::string& text);
  virtual void trace_line(const std::string& text);
  // Appends to the last line (or makes the first) and writes the text alone.
  virtual void trace_append(const std::string& text);
  // "|||" and the value clamped to 0..1 in billionths.
  virtual void trace_progress(double value);
  virtual bool is_space(char c) const { return c == '\t' || c == '\r' || c == '\n' || c == ' '; }
  // The progress listener's entry.
  void on_progress(double value) override { trace_progress(value); }

  // Creates the install root and opens the trace file for appending when no file is open.
  // An open file is probed without writing to it.
  void ensure_trace_file();
  // The trace file (tests point it elsewhere).
  virtual ::file::path trace_file_path();
  virtual ::file::path install_root();

  std::vector<std::string> lines() const;
  // When set, the trace file and the folder made for it (tests point them elsewhere).
  ::file::path m_file_override;
  bool has_file() const { return m_file != nullptr; }

private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_lines;
  std::FILE* m_file = nullptr;
  std::string m_title;
  std::string m_progress_line;
  int m_lines_since_title = 0;
  int m_lines_since_progress = 0;
};

}  // namespace install
