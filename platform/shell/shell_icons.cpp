// File icons over the icon stand-in's .ico reader.
#include "platform/shell/shell_icons.h"

#include <string>

#include "platform/imaging/icon.h"
#include "platform/kernel/kernel_text.h"
#include "platform/kernel/kernel_utf16.h"

namespace {

// Loads icons from .ico files, which are recognised by their name alone, in either letter case.
// Both entry points refuse other names and indexes with ERROR_RESOURCE_TYPE_NOT_FOUND, then pass
// the path as UTF-16 to load_icon.
bool is_icon_file(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ending = path.substr(path.size() - 4);
  for (char& c : ending) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ending == ".ico";
}

// The icon of the size, else the file's first image.
HICON load_icon(const std::u16string& file, int size) {
  auto* icon = static_cast<HICON>(LoadImageW(nullptr, file.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
  // Just this error leads to a second try, with size 0; after any other failure the first call's
  // error stays for the caller.
  if (icon == nullptr && GetLastError() == ERROR_RESOURCE_TYPE_NOT_FOUND)
    icon = static_cast<HICON>(LoadImageW(nullptr, file.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
  return icon;
}

}  // namespace

HICON ExtractIconW(HINSTANCE, LPCWSTR file, UINT index) {
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::u16string wide = file;
  if (!is_icon_file(platform::utf8_of_utf16(wide.data(), wide.size())) || index != 0) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  return load_icon(wide, 0);
}

UINT ExtractIconExA(LPCSTR file, int index, HICON* large, HICON* small, UINT count) {
  // The outputs are cleared before the checks, so an early return leaves null handles and not
  // stale ones.
  if (large != nullptr) *large = nullptr;
  if (small != nullptr) *small = nullptr;
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool icons = is_icon_file(file);
  // The count query looks at the name without opening the file.
  if (index == -1 && large == nullptr && small == nullptr) return icons ? 1 : 0;
  if (!icons || index != 0 || count == 0) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  const std::u16string wide = platform::utf16_of_utf8(std::string(file));
  if (large != nullptr) *large = load_icon(wide, 32);
  if (small != nullptr) *small = load_icon(wide, 16);
  // A size that was not asked for counts as satisfied, so 1 means that each requested icon was
  // loaded.
  const bool got = (large == nullptr || *large != nullptr) && (small == nullptr || *small != nullptr);
  return got ? 1 : 0;
}
