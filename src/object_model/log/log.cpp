// quelm::log: trace switch, category table, line writing and day files.
#include "object_model/log/log.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "object_model/whole_file.h"
#include "platform/debug/debug.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_time.h"
#include "text/parse/number_text.h"
#include "text/string_convert.h"
#include "text/unicode/utf8.h"

namespace quelm {

namespace {

// Renumbered names tried for one text before it goes to the debug output alone. Renaming
// cures a file held by another writer; it does not cure a full disk or a missing right, so a
// long run of attempts under the print lock would only stall every thread that logs.
constexpr int max_open_attempts = 16;

// Scoped hold of a framework mutex. open_day_file prints while print_lines already holds the print
// lock, so that mutex must let its owning thread lock it again.
struct lock_guard {
  explicit lock_guard(::mutex& m) : m_mutex(m) { m_mutex.lock(); }
  ~lock_guard() { m_mutex.unlock(); }
  lock_guard(const lock_guard&) = delete;
  lock_guard& operator=(const lock_guard&) = delete;
  ::mutex& m_mutex;
};

// The framework's own formatter: the run-time's size prefixes (%I64d) and numbers that do not
// follow the process locale. A format it refuses is logged as it stands.
std::string vformat(const char* format, va_list args) {
  string text;
  try {
    str::format_v(text, format, args);
  } catch (const ::exception::exception&) {
    return format;
  }
  return std::string(text.view());
}

// The running program's path as folder components: "\" as "/", "." and ".." folded, ":" as "_".
std::vector<std::string> program_components() {
  char16_t wide[4096];
  std::string path = "_";
  const DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<LPWSTR>(wide), 4096);
  // A result equal to the buffer size means the path was cut, so it is refused like a failure and
  // the path stays "_".
  if (n > 0 && n < 4096) {
    wide[n] = 0;
    std::string utf8(static_cast<std::size_t>(str::utf8_length_of_text(wide)) + 1, '\0');
    utf8.resize(static_cast<std::size_t>(str::utf8_encode_text(utf8.data(), wide)));
    path = utf8;
  }
  for (char& c : path) {
    if (c == '\\') c = '/';
    if (c == ':') c = '_';
  }
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(path);
  while (std::getline(in, part, '/')) {
    if (part.empty() || part == ".") continue;
    // Folding drops the component before it: "C:\a\..\b\app.exe" ends as "C_", "b", "app.exe". A
    // ".." with nothing before it is ignored, so the result cannot climb out of the log folder.
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) parts.push_back("_");
  return parts;
}

// Stands in for the module's start time in elapsed_milliseconds when that is not positive.
std::chrono::steady_clock::time_point process_start = std::chrono::steady_clock::now();

}  // namespace

// Categories by number. lookup adds a default entry for an unknown number, while find leaves the
// table as it is. The table has no lock of its own: after construction, callers hold the print
// lock.
class log::category_table {
public:
  // The owner is not kept: applications have no counted handle yet.
  explicit category_table(application*) {}
  trace::category& lookup(uint32 number) { return m_map[number]; }
  const trace::category* find(uint32 number) const {
    auto found = m_map.find(number);
    return found == m_map.end() ? nullptr : &found->second;
  }

private:
  std::unordered_map<uint32, trace::category> m_map;
};

log::log(application* app) : object(app), m_print_lock(app), m_init_lock(app) { construct(settings{}); }

log::log(application* app, const settings& options) : object(app), m_print_lock(app), m_init_lock(app) {
  construct(options);
}

// Shared by both constructors. The trace file's name is settled first, because the switch is read
// from that file unless a debugger turns tracing on.
void log::construct(const settings& options) {
  m_settings = options;
  if (m_settings.trace_file.empty()) m_settings.trace_file = default_trace_file();
  if (m_settings.debugger_switches_on && IsDebuggerPresent() != 0) {
    m_trace = true;
    // Where to switch tracing on without a debugger, for whoever is tracing now. A run that
    // traces nothing leaves nothing behind: a missing switch file reads as off.
    if (GetFileAttributesA(m_settings.trace_file.c_str()) == INVALID_FILE_ATTRIBUTES)
      replace_whole_file(m_settings.trace_file.c_str(), std::string("no"));
  } else {
    m_trace = str::to_bool(string(whole_file_text(m_settings.trace_file.c_str()).c_str()));
  }
  m_categories = std::make_unique<category_table>(get_app());
  static const struct {
    uint32 number;
    const char* name;
  } known[] = {
      {0, "category_General"},   {1, "category_COM"},        {2, "category_QI"},          {3, "category_Registrar"},
      {4, "category_Refcount"},  {5, "category_Windowing"},  {6, "category_Controls"},    {7, "category_Hosting"},
      {8, "category_DBClient"},  {9, "category_DBProvider"}, {10, "category_Snapin"},     {11, "category_NotImpl"},
      {12, "category_Allocation"}, {13, "category_Exception"}, {14, "category_Time"},     {15, "category_Cache"},
      {16, "category_Stencil"},  {17, "category_String"},    {18, "category_Map"},        {19, "category_Util"},
      {20, "category_Security"}, {21, "category_Sync"},      {22, "category_ISAPI"},      {23, "category_User"},
      {24, "category_User2"},    {25, "category_User3"},     {26, "category_User4"},      {500, "AppMsg"},
      {501, "category_WinMsg"},  {502, "category_CmdRouting"}, {503, "category_Ole"},     {504, "category_Database"},
      {505, "category_Internet"}, {506, "category_dumpContext"}, {507, "category_Memory"}, {508, "category_Html"},
      {509, "category_Socket"},
  };
  for (const auto& k : known) {
    trace::category& c = m_categories->lookup(k.number);
    c.number = k.number;
    c.name = k.name;
    // Only category 0 starts enabled. Category 13, for example, gets level 0 and disabled 1, so
    // its lines are dropped until set_trace_category or set_category_disabled turns it on.
    c.level = k.number == 0 ? 3000 : 0;
    c.disabled = c.level == 0 ? 1 : 0;
  }
}

log::~log() {
  // Taking the lock may throw, and an exception leaving a destructor would end the program.
  try {
    lock_guard lock(m_print_lock);
    if (m_file != nullptr) std::fclose(m_file);
    m_file = nullptr;
    m_categories.reset();
  } catch (...) {
  }
}

std::string log::default_trace_file() {
  const string system = zelq_roaming_system_folder();
  return std::string(system.is_empty() ? ".config/zelq/system" : system.c_str()) + "/trace.txt";
}

// The settings can supply the clock for the date stamp and the choice of day file; the elapsed
// time does not use it.
std::time_t log::now() const { return m_settings.now != nullptr ? m_settings.now() : std::time(nullptr); }

// True only for the call that initializes. The name becomes a folder of the log path, so it is set
// before the first line is printed. A file opened by an earlier print stays under "(null)" until
// finalize or a change of day. The init lock is let go before printing, so it is not held while
// the print lock is taken.
bool log::initialize(id name) {
  {
    lock_guard lock(m_init_lock);
    if (m_initialized) return false;
    m_name = name;
    m_initialized = true;
  }
  print("%s", "<log>Log Initialized!!</log>");
  return true;
}

bool log::initialize(const char* name) { return initialize(name != nullptr ? get_id_space().get_id(name) : id()); }

// Locks are taken in the order init, then print; code holding the print lock must not ask for the
// init lock. Printing does not test m_initialized, so a later line opens a file again.
bool log::finalize() {
  lock_guard lock(m_init_lock);
  if (!m_initialized) return false;
  // Under the print lock too: a line being written on another thread keeps its file.
  lock_guard print_lock(m_print_lock);
  if (m_file != nullptr) std::fclose(m_file);
  m_file = nullptr;
  m_initialized = false;
  return true;
}

void log::print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_v(0, format, args);
  va_end(args);
}

// The text is not treated as a format, so percent signs in it come out unchanged.
void log::print_text(const char* text) {
  if (!m_trace) return;
  print_lines(0, text != nullptr ? text : "");
}

// A null format throws only while tracing is on. The category is tested later, in print_lines, so
// a disabled category still pays for the formatting.
void log::print_v(unsigned int category, const char* format, va_list args) {
  if (!m_trace) return;
  if (format == nullptr) throw invalid_argument_exception(get_app(), "log: null format");
  const std::string text = vformat(format, args);
  print_lines(category, text.c_str());
}

// The path last tried, even when opening it failed. It is copied under the lock because another
// thread may be changing files; the cast is needed since locking alters the mutex.
string log::get_file_path() const {
  lock_guard lock(const_cast<::mutex&>(m_print_lock));
  return m_file_path;
}

// Returns a copy, so the caller needs no lock to read it. An unknown number gives a default
// category and adds no entry.
trace::category log::get_category(uint32 number) const {
  lock_guard lock(const_cast<::mutex&>(m_print_lock));
  const trace::category* c = m_categories->find(number);
  return c != nullptr ? *c : trace::category{};
}

// Changes the flag alone: the level stays, so a category enabled here can still have level 0.
void log::set_category_disabled(uint32 number, bool disabled) {
  lock_guard lock(m_print_lock);
  m_categories->lookup(number).disabled = disabled ? 1 : 0;
}

// Level 0 disables the category and any other level enables it. The result is true when the
// category is now disabled.
bool log::set_trace_category(uint32 number, const char* name, uint32 level) {
  lock_guard lock(m_print_lock);
  trace::category& c = m_categories->lookup(number);
  c.number = number;
  c.name = name != nullptr ? name : "";
  c.level = level;
  c.disabled = level == 0 ? 1 : 0;
  return c.disabled != 0;
}

uint32 log::elapsed_milliseconds() {
  const auto now_ms = static_cast<uint64>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
  const int64 start_ns = module_start_time_ns();
  const auto start_ms = start_ns > 0 ? static_cast<uint64>(start_ns / 1000000)
                                     : static_cast<uint64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                               process_start.time_since_epoch())
                                                               .count());
  // Unsigned subtraction stays right when the low 32 bits wrap between start and now; the result
  // itself starts over after 2^32 ms, about 49.7 days. Both times must come from the same steady
  // clock.
  return static_cast<uint32>(now_ms) - static_cast<uint32>(start_ms);
}

// Uses the shortest form that fits, padding only the milliseconds: 7 gives "7ms", 1500 gives
// "1.500s", and 3725042 (3725 s and 42 ms) gives "1:2:5.042", each with blanks around it.
std::string log::elapsed_text(uint32 e) {
  const unsigned ms = e % 1000;
  const unsigned s = e / 1000;
  const unsigned seconds = s % 60, minutes = (s / 60) % 60, hours = (s / 3600) % 24, days = s / 86400;
  char text[64];
  if (days != 0) {
    std::snprintf(text, sizeof text, " %u:%u:%u:%u.%03u ", days, hours, minutes, seconds, ms);
  } else if (s >= 3600) {
    std::snprintf(text, sizeof text, " %u:%u:%u.%03u ", hours, minutes, seconds, ms);
  } else if (s >= 60) {
    std::snprintf(text, sizeof text, " %u:%u.%03u ", minutes, seconds, ms);
  } else if (s >= 1) {
    std::snprintf(text, sizeof text, " %u.%03us ", seconds, ms);
  } else {
    std::snprintf(text, sizeof text, " %3ums ", ms);
  }
  return text;
}

void log::print_lines(unsigned int category, const char* text) {
  if (!m_trace) return;
  // Held to the end, so the lines of one text stay together and no other thread changes the file
  // between them.
  lock_guard lock(m_print_lock);
  if (m_categories->lookup(category).disabled == 1) return;

  std::vector<std::string> lines;
  std::string current;
  for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
    if (*p == '\r' || *p == '\n') {
      // "\r\n" counts as one break, and empty lines are dropped: "a\r\n\r\nb" gives just "a" and
      // "b".
      if (*p == '\r' && p[1] == '\n') ++p;
      if (!current.empty()) lines.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  if (!current.empty()) lines.push_back(current);

  const std::time_t t = now();
  std::tm local{};
  const bool have_local = platform::localtime64(static_cast<std::int64_t>(t), &local);
  char stamp[32] = "";
  if (have_local) platform::format_tm(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  const std::string prefix = std::string(stamp) + elapsed_text(elapsed_milliseconds());

  const int year = have_local ? local.tm_year + 1900 : 0;
  const int month = have_local ? local.tm_mon + 1 : 0;
  const int day = have_local ? local.tm_mday : 0;
  // A missing file is tried again for each text, so logging to disk resumes once the cause of a
  // failure has gone.
  if (m_file == nullptr || year != m_file_year || month != m_file_month || day != m_file_day) {
    open_day_file(local);
  }
  if (m_file != nullptr) std::fseek(m_file, 0, SEEK_END);
  for (const std::string& line : lines) {
    const std::string out = prefix + line + "\r\n";
    try {
      debug_output(out.c_str());
      if (m_file != nullptr) std::fwrite(out.data(), 1, out.size(), m_file);
    } catch (::exception::exception&) {
      // That line is lost; the next one is written.
    }
  }
}

// The caller holds the print lock. Year and month become folders and the day starts the file name:
// process 1234 on 7 March 2024 gets ".../app.exe/2024/03/07-1234-00000.log", below the temporary
// folder, the log's name and the program's path.
void log::open_day_file(const std::tm& local) {
  if (m_file != nullptr) {
    std::fflush(m_file);
    std::fclose(m_file);
    m_file = nullptr;
  }
  char date[32] = "0/00/00";
  platform::format_tm(date, sizeof date, "%Y/%m/%d", &local);
  std::string folder = m_settings.temp_folder.empty() ? std::string(get_temp_path().c_str()) : m_settings.temp_folder;
  if (folder.empty()) return;  // no private temporary folder: debug output only
  if (folder.back() != '/') folder += '/';
  const string name_text = m_name.is_empty() ? string("(null)") : m_name.to_string();
  std::string base = folder + name_text.c_str();
  for (const std::string& part : program_components()) base += "/" + part;
  base += "/";
  base += date;

  for (int attempt = 0; attempt < max_open_attempts; ++attempt) {
    char number[32];
    std::snprintf(number, sizeof number, "%u-%05d", static_cast<unsigned>(GetCurrentProcessId()), attempt);
    const std::string path = base + "-" + number + ".log";
    m_file_path = path.c_str();
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) ::file::create_folders_of(string(path.substr(0, slash).c_str()));
    m_file = _fopen_append_noinherit(path.c_str());
    if (m_file != nullptr) break;
    const int failure = errno;
    // Another number would not cure these two failures, so the loop ends at once; other errors
    // move on to the next number.
    if (failure == ENOENT || failure == EAGAIN) return;  // lines go to the debug output only
  }
  if (m_file == nullptr) return;
  // Set before the print below, which comes back through print_lines: with an old date there, it
  // would open the file again and recurse. That line lands ahead of the text that caused the
  // opening.
  m_file_year = local.tm_year + 1900;
  m_file_month = local.tm_mon + 1;
  m_file_day = local.tm_mday;
  print("%s", "<log>Starting Log</log>");
}

}  // namespace quelm

void log_category_printf(quelm::log* log, unsigned int category, unsigned int, const char* format, ...) {
  if (log == nullptr || !log->trace_enabled()) return;
  va_list args;
  va_start(args, format);
  log->print_v(category, format, args);
  va_end(args);
}

// Kind 2 is an assertion: it reports file and line, ignores the format and needs a debugger
// present. Other kinds send the formatted text. The answer is 0 in each case.
int debug_report(int kind, const char* file, int line, const char* format, va_list args) {
  std::string text;
  if (kind != 2) {
    // Cut to 2048 bytes, terminator included, at a character boundary.
    if (format != nullptr) text = quelm::vformat(format, args);
    if (text.size() > 2047) {
      // Steps back while the first byte to be dropped is a UTF-8 continuation byte. With 2046
      // ASCII bytes and then a three-byte character, byte 2047 is a continuation and 2046 a lead
      // byte, so the cut falls at 2046.
      std::size_t cut = 2047;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      text.resize(cut);
    }
  } else {
    if (IsDebuggerPresent() == 0) return 0;
    text = "\r\nAssertion Failed \r\nFile : " + std::string(file != nullptr ? file : "") +
           "\r\nLine : " + std::to_string(line) + "\r\n";
  }
  // One unit per byte is enough, since UTF-8 never takes fewer bytes than UTF-16 takes units; the
  // extra one holds the terminator.
  std::vector<char16_t> wide(text.size() + 1);
  str::decode_utf8(text.c_str(), wide.data());
  OutputDebugStringW(wide.data());
  return 0;
}
