// Per-process core dumps with setrlimit(2), prctl(2) and a last-chance handler that moves into
// the dump folder before the default action runs.
#include "platform/debug/core_dumps.h"
#include "platform/kernel/private_folders.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

char g_folder[4096];

void to_folder_and_die(int signal_number) {
  // Only async-signal-safe calls: the core goes where the process stands when it dies.
  if (g_folder[0] != 0 && chdir(g_folder) != 0) {
  }
  struct sigaction plain{};
  plain.sa_handler = SIG_DFL;
  sigaction(signal_number, &plain, nullptr);
  raise(signal_number);
}

void keep_newest(const std::string& folder, int keep) {
  std::vector<std::pair<long long, std::string>> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string path = folder + "/" + entry->d_name;
      struct stat st{};
      if (entry->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        files.emplace_back(static_cast<long long>(st.st_mtime), path);
    }
    closedir(dir);
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = static_cast<std::size_t>(std::max(keep, 0)); i < files.size(); ++i) unlink(files[i].second.c_str());
}

}  // namespace

bool enable_core_dumps(const char* folder, int keep) {
  if (folder == nullptr || folder[0] != '/' || std::strlen(folder) >= sizeof g_folder) return false;
  if (!platform::make_private_folders(folder) || chmod(folder, 0700) != 0) return false;
  keep_newest(folder, keep);
  rlimit limit{};
  if (getrlimit(RLIMIT_CORE, &limit) != 0) return false;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_CORE, &limit) != 0) return false;
  prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
  std::strcpy(g_folder, folder);
  // Only where nothing else took the signal: a fault translator keeps its handler and hands
  // untranslated faults to the default action itself.
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT}) {
    struct sigaction current{};
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction mine{};
    mine.sa_handler = &to_folder_and_die;
    sigemptyset(&mine.sa_mask);
    mine.sa_flags = SA_RESETHAND;
    sigaction(sig, &mine, nullptr);
  }
  return true;
}

}  // namespace platform
