// The module search over the processes' memory maps.
#include "quelm/process_modules.h"

#include <string>
#include <vector>

#include "platform/kernel/kernel_process.h"
#include "platform/kernel/process_modules.h"
#include "text/str.h"

namespace quelm {

namespace {

// Tells whether a process has a certain module loaded by listing its module names and testing each
// against the endings first and the whole names second. The scan over running processes and the
// filter of process ids both rest on the same per-process test, so a change to the matching
// reaches all three.
bool module_matches(const std::string& module, const string_array<>& endings, const string_array<>& names) {
  for (int i = 0; i < endings.get_count(); ++i)
    if (str::iends_with(module.c_str(), endings[i].c_str())) return true;
  return names.contains_ci(module.c_str());
}

}  // namespace

bool process_has_module_named(uint32 process_id, const string_array<>& endings, const string_array<>& names) {
  if (endings.get_count() == 0 && names.get_count() == 0) return false;
  std::vector<std::string> modules;
  // A process whose modules cannot be listed counts as lacking the module, so the filter below
  // accepts it.
  if (!platform::process_module_names(process_id, modules)) return false;
  for (const std::string& module : modules)
    if (module_matches(module, endings, names)) return true;
  return false;
}

bool any_process_has_module(const string_array<>& endings, const string_array<>& names) {
  if (endings.get_count() == 0 && names.get_count() == 0) return false;
  for (const DWORD pid : platform::process_ids())
    if (process_has_module_named(pid, endings, names)) return true;
  return false;
}

std::function<bool(uint32)> process_lacks_module(const string_array<>& endings, const string_array<>& names) {
  // The lists are captured by value, so the filter does not depend on the caller's lists staying
  // alive.
  return [endings, names](uint32 process_id) { return !process_has_module_named(process_id, endings, names); };
}

}  // namespace quelm
