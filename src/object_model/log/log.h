// quelm::log, the framework's debug and trace log: timestamped lines to the debug-output hook
// and to a day file in the user's private temporary folder, while tracing is switched on.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "multithreading/mutex.h"
#include "object_model/object.h"
#include "text/id.h"
#include "text/string.h"

namespace quelm {

namespace trace {

struct category {
  uint32 number = 0;
  string name;
  uint32 level = 3000;
  int32 disabled = 0;
};

}  // namespace trace

class log : virtual public object {
public:
  class category_table;

  // Where the log looks and what time it reads; empty fields take the system's.
  struct settings {
    std::string trace_file;     // the switch file; default: the per-user system folder's trace.txt
    std::string temp_folder;    // default: get_temp_path()
    std::time_t (*now)() = nullptr;  // calendar time; default: std::time
    // A debugger counts as switching tracing on; tests of "tracing off" turn that off.
    bool debugger_switches_on = true;
  };

  explicit log(application* app);
  log(application* app, const settings& options);
  log(const log&) = delete;
  log& operator=(const log&) = delete;
  ~log() override;

  [[gnu::format(printf, 2, 3)]] virtual void print(const char* format, ...);
  virtual bool initialize(id name);
  virtual bool initialize(const char* name);
  virtual bool finalize();
  virtual void print_text(const char* text);
  virtual void set_report_flag(bool flag) { m_report = flag; }
  virtual bool get_report_flag() const { return m_report; }

  void print_v(unsigned int category, const char* format, va_list args);
  void print_lines(unsigned int category, const char* text);

  bool trace_enabled() const { return m_trace; }
  // The path of the last file the log tried to open.
  string get_file_path() const;
  trace::category get_category(uint32 number) const;
  void set_category_disabled(uint32 number, bool disabled);
  // Sets the category's entry to the number, the name (null = empty) and the level; a level of
  // 0 disables it. Answers whether the category is now disabled.
  bool set_trace_category(uint32 number, const char* name, uint32 level);

  // " %3dms ", " %d.%03ds ", ... for a number of milliseconds since the framework started.
  static std::string elapsed_text(uint32 milliseconds);
  // The framework start time and clock in milliseconds, low 32 bits (wraps).
  static uint32 elapsed_milliseconds();
  // The switch file's default place.
  static std::string default_trace_file();

private:
  void construct(const settings& options);
  void open_day_file(const std::tm& local);
  std::time_t now() const;

  bool m_trace = false;
  bool m_report = false;
  std::unique_ptr<category_table> m_categories;
  ::mutex m_print_lock;
  std::FILE* m_file = nullptr;
  bool m_initialized = false;
  string m_file_path;
  id m_name;
  int32 m_file_year = -1;
  int32 m_file_month = -1;
  int32 m_file_day = -1;
  ::mutex m_init_lock;
  settings m_settings;
};

}  // namespace quelm

// When the log traces, prints the formatted message in the category. The level is not used.
[[gnu::format(printf, 4, 5)]] void log_category_printf(quelm::log* log, unsigned int category, unsigned int level,
                                                        const char* format, ...);

// The fallback report writer: messages (cut to 2048 bytes) to the wide debug output; an
// assertion (kind 2) only while a debugger is attached. Always 0.
int debug_report(int kind, const char* file, int line, const char* format, va_list args);

// Forwards texts to a target's print operation with a level; without a target texts are dropped.
class simple_log : virtual public object {
public:
  class target {
  public:
    virtual ~target() = default;
    virtual void print(const string& text, int32 level) = 0;
  };

  simple_log() = default;
  simple_log(target* to, int32 level) : m_target(to), m_level(level) {}

  virtual void print(const string& text) {
    if (m_target != nullptr) m_target->print(text, m_level);
  }
  virtual void print(const string& text, int32 level) {
    if (m_target != nullptr) m_target->print(text, level);
  }

private:
  target* m_target = nullptr;
  int32 m_level = -1;
};
