// Stack capture with backtrace(3) and address symbolisation (ELF symbol tables, and libdwfl for
// source lines), behind a cache.
#include "platform/debug/stack.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <unwind.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "platform/debug/symbol_table.h"

namespace platform {

namespace {

struct unwind_walk {
  void** frames;
  int max;
  int count;
  bool skipped_own;
};

_Unwind_Reason_Code collect_frame(_Unwind_Context* context, void* arg) {
  auto* walk = static_cast<unwind_walk*>(arg);
  if (!walk->skipped_own) {  // this function's own frame
    walk->skipped_own = true;
    return _URC_NO_REASON;
  }
  if (walk->count >= walk->max) return _URC_END_OF_STACK;
  walk->frames[walk->count++] = reinterpret_cast<void*>(_Unwind_GetIP(context));
  return _URC_NO_REASON;
}

}  // namespace

// The unwinder is called directly (as backtrace(3) does): sanitizer builds replace
// backtrace(3) with an unwinder of their own whose first frames are theirs.
__attribute__((noinline)) int capture_back_trace(void** frames, int max) {
  if (frames == nullptr || max <= 0) return 0;
  unwind_walk walk{frames, max, 0, false};
  _Unwind_Backtrace(collect_frame, &walk);
  asm volatile("" ::: "memory");
  return walk.count;
}

namespace {

// 0: not decided yet (the environment is read at the first question), 1 off, 2 on.
std::atomic<int> g_source_lines{0};

bool source_lines_on() {
  int state = g_source_lines.load(std::memory_order_acquire);
  if (state == 0) {
    const char* setting = std::getenv("ZELQ_STACK_LINES");
    const bool on = setting != nullptr && (std::strcmp(setting, "1") == 0 || std::strcmp(setting, "on") == 0);
    int expected = 0;
    g_source_lines.compare_exchange_strong(expected, on ? 2 : 1, std::memory_order_acq_rel);
    state = g_source_lines.load(std::memory_order_acquire);
  }
  return state == 2;
}

class symbol_engine {
public:
  frame_symbols resolve(std::uintptr_t address) {
    {
      std::shared_lock read(m_lock);
      auto found = m_cache.find(address);
      if (found != m_cache.end()) return found->second;
    }
    std::unique_lock write(m_lock);
    auto found = m_cache.find(address);
    if (found != m_cache.end()) return found->second;
    frame_symbols symbols = source_lines_on() ? lookup(address) : from_symbol_tables(&address, 1).front();
    remember(address, symbols);
    return symbols;
  }

  void prepare(const std::uintptr_t* addresses, std::size_t count) {
    if (source_lines_on()) return;  // libdw answers one address at a time anyway
    std::unique_lock write(m_lock);
    std::vector<std::uintptr_t> missing;
    for (std::size_t i = 0; i < count; ++i)
      if (m_cache.find(addresses[i]) == m_cache.end()) missing.push_back(addresses[i]);
    if (missing.empty()) return;
    const std::vector<frame_symbols> found = from_symbol_tables(missing.data(), missing.size());
    for (std::size_t i = 0; i < missing.size(); ++i) remember(missing[i], found[i]);
  }

  void reset() {
    std::unique_lock write(m_lock);
    close();
    m_cache.clear();
    m_failed = false;
    m_read_tables = false;
  }

  bool available() {
    std::unique_lock write(m_lock);
    if (!source_lines_on()) return true;  // the symbol tables need no module list of libdw's
    return open();
  }

  bool loaded() {
    std::shared_lock read(m_lock);
    return m_dwfl != nullptr || m_read_tables;
  }

  ~symbol_engine() { close(); }

private:
  static constexpr std::size_t max_cached = 1 << 16;

  void remember(std::uintptr_t address, const frame_symbols& symbols) {
    // The cache only ever holds code addresses of this process; cap it so a pathological
    // caller cannot grow it without bound.
    if (m_cache.size() >= max_cached) m_cache.clear();
    m_cache.emplace(address, symbols);
  }

  // Names from the symbol tables, the addresses grouped by module so that each table is read once.
  std::vector<frame_symbols> from_symbol_tables(const std::uintptr_t* addresses, std::size_t count) {
    m_read_tables = true;
    std::vector<frame_symbols> out(count);
    struct module_group {
      std::uintptr_t bias = 0;
      std::vector<std::size_t> places;
    };
    std::map<std::string, module_group> modules;
    for (std::size_t i = 0; i < count; ++i) {
      std::string path;
      std::uintptr_t bias = 0;
      if (!symbol_table::module_of(addresses[i], path, bias)) continue;
      module_group& group = modules[path];
      group.bias = bias;
      group.places.push_back(i);
    }
    for (auto& [path, group] : modules) {
      std::vector<std::uintptr_t> in_module;
      in_module.reserve(group.places.size());
      for (std::size_t place : group.places) in_module.push_back(addresses[place]);
      std::vector<frame_symbols> named(in_module.size());
      symbol_table::name_addresses(path, group.bias, in_module.data(), in_module.size(), named.data());
      for (std::size_t k = 0; k < group.places.size(); ++k) out[group.places[k]] = std::move(named[k]);
    }
    return out;
  }

  static const Dwfl_Callbacks* callbacks() {
    static char* debuginfo_path = nullptr;
    static const Dwfl_Callbacks value = {
        dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr, &debuginfo_path};
    return &value;
  }

  bool open() {
    if (m_dwfl != nullptr) return true;
    if (m_failed) return false;
    m_dwfl = dwfl_begin(callbacks());
    if (m_dwfl == nullptr) {
      m_failed = true;
      return false;
    }
    dwfl_report_begin(m_dwfl);
    // A module that cannot be read is reported as an error here but the others stay usable.
    const int rc = dwfl_linux_proc_report(m_dwfl, getpid());
    dwfl_report_end(m_dwfl, nullptr, nullptr);
    if (rc < 0) {  // the process's own module list is unreadable
      dwfl_end(m_dwfl);
      m_dwfl = nullptr;
      m_failed = true;
      return false;
    }
    return true;
  }

  void close() {
    if (m_dwfl != nullptr) dwfl_end(m_dwfl);
    m_dwfl = nullptr;
  }

  // Adds the modules mapped since the last report (a library opened later).
  void report_new_modules() {
    dwfl_report_begin_add(m_dwfl);
    dwfl_linux_proc_report(m_dwfl, getpid());
    dwfl_report_end(m_dwfl, nullptr, nullptr);
  }

  frame_symbols lookup(std::uintptr_t address) {
    frame_symbols out;
    if (!open()) return out;
    Dwfl_Module* module = dwfl_addrmodule(m_dwfl, address);
    if (module == nullptr) {
      report_new_modules();
      module = dwfl_addrmodule(m_dwfl, address);
    }
    if (module == nullptr) return out;

    const char* name = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (name != nullptr && *name != '\0') {
      out.has_module = true;
      out.module = name;
    }

    GElf_Off offset = 0;
    GElf_Sym symbol{};
    const char* raw = dwfl_module_addrinfo(module, address, &offset, &symbol, nullptr, nullptr, nullptr);
    if (raw != nullptr) {
      out.has_symbol = true;
      out.symbol_displacement = static_cast<std::int64_t>(offset);
      int status = 0;
      char* readable = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
      out.symbol = (status == 0 && readable != nullptr) ? readable : raw;
      std::free(readable);
    }

    // An address just past the last instruction of a line still finds that line.
    for (std::uintptr_t back = 0; back < 100 && back <= address; ++back) {
      Dwfl_Line* line = dwfl_module_getsrc(module, address - back);
      if (line == nullptr) continue;
      Dwarf_Addr line_address = 0;
      int number = 0;
      const char* file = dwfl_lineinfo(line, &line_address, &number, nullptr, nullptr, nullptr);
      if (file == nullptr) continue;
      out.has_line = true;
      out.file = file;
      out.line = number;
      out.line_displacement = back != 0 ? static_cast<std::int64_t>(back)
                                         : static_cast<std::int64_t>(address - line_address);
      break;
    }
    return out;
  }

  std::shared_mutex m_lock;
  Dwfl* m_dwfl = nullptr;
  bool m_failed = false;
  bool m_read_tables = false;
  std::unordered_map<std::uintptr_t, frame_symbols> m_cache;
};

symbol_engine& engine() {
  // Never destroyed: exceptions may be built while static objects are torn down.
  static symbol_engine* instance = new symbol_engine;
  return *instance;
}

}  // namespace

frame_symbols resolve_address(std::uintptr_t address) { return engine().resolve(address); }

void prepare_addresses(const std::uintptr_t* addresses, std::size_t count) { engine().prepare(addresses, count); }

bool stack_source_lines() { return source_lines_on(); }

void set_stack_source_lines(bool on) {
  const int state = on ? 2 : 1;
  if (g_source_lines.exchange(state, std::memory_order_acq_rel) != state) engine().reset();
}

void reset_symbols() { engine().reset(); }

bool symbols_available() { return engine().available(); }

bool symbols_loaded() { return engine().loaded(); }

}  // namespace platform
