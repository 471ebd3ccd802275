// The six-place module search and its messages.
#include "quelm/library_loader.h"

#include <atomic>
#include <cstring>
#include <string>

#include "filesystem/dir_locations.h"
#include "filesystem/path.h"
#include "object_model/module.h"
#include "platform/kernel/kernel.h"
#include "quelm/platform_services.h"
#include "text/str.h"

namespace quelm {

namespace {

// Loads dynamic libraries by name and reports each outcome both in a message and on the debug
// output. Attempts go through one replaceable function pointer, so the search order and messages
// can be exercised without real modules. node_library_open walks its list of paths until one
// loads, collecting a line per failure, while node_library_open_zelq makes a single attempt.
// Handles they return are for node_library_raw_get and, at the end, node_library_close.
void* platform_library_load(const char* path) { return LoadLibraryA(path); }

// Atomic so that the loader can be replaced while another thread loads; node_library_open takes
// one copy and uses it for its whole search.
std::atomic<library_load_function> g_library_load{platform_library_load};

std::string joined_with(const file::path& folder, const std::string& name) {
  std::string text = folder.c_str();
  // An empty folder adds no separator, so the name stays relative instead of becoming a path from
  // the root.
  if (!text.empty() && text.back() != '/' && text.back() != '\\') text += '/';
  return text + name;
}

std::string error_line(int attempt, const std::string& path, uint32 error) {
  return "\n (" + std::to_string(attempt) + ") LoadLibraryW " + path + " failed with (" + std::to_string(error) +
         ") " + windows::get_error_text(error).c_str();
}

}  // namespace

void set_library_load_function(library_load_function load) {
  g_library_load.store(load != nullptr ? load : platform_library_load);
}

void* node_library_open(const char* name_text, string& message) {
  message = "";
  std::string name = name_text != nullptr ? name_text : "";
  for (const char* refused : {".ilk", ".pdb", ".lib", ".exp"})
    if (str::iends_with(name, refused)) return nullptr;
  // Only the part after the last separator is searched for a dot: "mods.d/foo" becomes
  // "mods.d/foo.so", while "foo.dll" is kept.
  const std::size_t separator = name.find_last_of("\\/");
  const std::string file_part = separator == std::string::npos ? name : name.substr(separator + 1);
  if (file_part.find('.') == std::string::npos) name += ".so";
  debug_output(("\n\nGoing to load library (1) " + name + "\n").c_str());
  // The name, then the top layer's and the lowest layer's module folders. The long-path forms
  // ("\\?\" + path) that follow each of these on Windows name nothing here.
  const std::string attempts[3] = {name, joined_with(dir::dorv_module_folder(), name),
                                   joined_with(dir::quelm_module_folder(), name)};
  const library_load_function load = g_library_load.load();
  std::string failures;
  void* module = nullptr;
  for (int i = 0; i < 3 && module == nullptr; ++i) {
    // Clears the error of an earlier call, so a loader that fails without setting one is reported
    // with 0 and not with a stale code.
    SetLastError(0);
    module = load(attempts[i].c_str());
    if (module != nullptr) {
      message = string("node_library_open Success opening " + attempts[i]);
    } else {
      // The error is read as an argument, before error_line builds any text that could change it.
      // These lines reach the message only if no attempt succeeds.
      failures += error_line(i + 1, attempts[i], GetLastError());
    }
  }
  if (module == nullptr) message = string("node_library_open Failed opening " + name + failures);
  debug_output((std::string(message.c_str()) + "\n\n").c_str());
  return module;
}

void* node_library_open_zelq(const char* name_text, string& message) {
  const std::string name = name_text != nullptr ? name_text : "";
  debug_output(("\n\nGoing to load library (2) " + name).c_str());
  SetLastError(0);
  void* module = g_library_load.load()(name.c_str());
  if (module != nullptr) {
    message = string("__node_library_open_zelq Successfully Loaded " + name);
  } else {
    // Saved at once, because building the message makes further calls that could overwrite the
    // thread's last error.
    const uint32 error = GetLastError();
    message = string("__node_library_open_zelq Failed to Load " + name + " with error (" + std::to_string(error) +
                        ")" + windows::get_error_text(error).c_str());
  }
  debug_output((std::string("\n") + message.c_str() + "\n\n").c_str());
  return module;
}

void* node_library_raw_get(void* module, const char* symbol) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), symbol));
}

bool node_library_close(void* module) {
  if (module == nullptr) return false;
  try {
    return FreeLibrary(static_cast<HMODULE>(module)) != FALSE;
  } catch (...) {
    return false;
  }
}

string node_library_module_path(const char* name) {
  return file::path(string(name != nullptr ? name : "") + ".so").str();
}

}  // namespace quelm
