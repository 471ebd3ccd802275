// Module names from the process's memory map.
#include "platform/kernel/process_modules.h"

#include <fstream>
#include <set>
#include <sstream>

namespace platform {

bool process_module_names(DWORD pid, std::vector<std::string>& names) {
  names.clear();
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  if (!maps) return false;
  std::set<std::string> seen;
  std::string line;
  bool any_line = false;
  while (std::getline(maps, line)) {
    any_line = true;
    // address perms offset device inode path: the path starts at the first '/' after the inode.
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::string path = line.substr(slash);
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
      path.resize(path.size() - deleted.size());
    const std::string base = path.substr(path.find_last_of('/') + 1);
    if (!base.empty() && seen.insert(base).second) names.push_back(base);
  }
  // A process that cannot be read opens but gives no line.
  return any_line;
}

}  // namespace platform
