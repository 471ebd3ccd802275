// The install trace.
#include "zorth/install_trace.h"

#include <cstdint>

#include "filesystem/dir_locations.h"
#include "filesystem/dir_system.h"

namespace install {

// Keeps the log lines in memory and mirrors them to a file. Progress values become ordinary lines
// through trace_line, which stores each line under the lock and then passes it to write_text.
// Until ensure_trace_file has opened the file, text is kept in memory only and is not written
// later.
trace::trace(quelm::application* app) : object(app) {}

trace::~trace() {
  if (m_file != nullptr) std::fclose(m_file);
}

::file::path trace::install_root() {
  return m_file_override.str().is_empty() ? dir::install_root() : m_file_override.folder();
}
::file::path trace::trace_file_path() {
  return m_file_override.str().is_empty() ? dir::install_log("x86") : m_file_override;
}

void trace::write_text(const std::string& text) {
  if (m_file == nullptr || text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), m_file);
  std::fflush(m_file);
}

void trace::trace_line(const std::string& text) {
  if (text.rfind("***", 0) == 0) {
    m_lines_since_title = 0;
    if (text != m_title) m_title = text;
  } else if (text.rfind(":::::", 0) == 0) {
    m_lines_since_progress = 0;
    if (text != m_progress_line) m_progress_line = text;
  } else {
    // The markers hold no letters: their case cannot differ.
    if (m_title.starts_with("***") && ++m_lines_since_title >= 23) trace_line(std::string(m_title));
    if (m_progress_line.starts_with(":::::") && ++m_lines_since_progress >= 23)
      trace_line(std::string(m_progress_line));
  }
  std::string last;
  {
    std::lock_guard hold(m_lock);
    m_lines.push_back(text);
    last = m_lines.back();
  }
  write_text(last + "\r\n");
}

void trace::trace_append(const std::string& text) {
  {
    std::lock_guard hold(m_lock);
    if (m_lines.empty()) m_lines.push_back(text);
    else m_lines.back() += text;
  }
  write_text(text);
}

void trace::trace_progress(double value) {
  // The negated test also catches NaN, which would make the integer cast undefined. For example,
  // 0.5 gives "|||500000000".
  if (!(value >= 0.0)) value = 0.0;
  if (value > 1.0) value = 1.0;
  trace_line("|||" + std::to_string(static_cast<std::int64_t>(value * 1000000000.0)));
}

void trace::ensure_trace_file() {
  ::file::dir::system folders(get_app());
  // The folder must exist first, since fopen creates the file but not its directory.
  folders.mk(install_root(), get_app());
  // A file that still takes a flush is kept; the probe leaves the log as it is.
  if (m_file != nullptr) {
    if (std::fflush(m_file) == 0 && std::ferror(m_file) == 0) return;
    std::fclose(m_file);
    m_file = nullptr;
  }
  m_file = std::fopen(trace_file_path().c_str(), "ab");
}

std::vector<std::string> trace::lines() const {
  // Returns a copy taken under the lock, so later appends cannot disturb the caller.
  std::lock_guard hold(m_lock);
  return m_lines;
}

}  // namespace install
