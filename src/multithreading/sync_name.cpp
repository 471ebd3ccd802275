// UTF-8 names to UTF-16 for the kernel's wide calls.
#include "multithreading/sync_name.h"

#include "text/unicode/utf8.h"

namespace sync_detail {

std::u16string wide_name(const char* name) {
  if (name == nullptr || name[0] == '\0') return {};
  const strsize units = str::utf8_to_utf16_system(name, -1, nullptr, 0);
  if (units <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  str::utf8_to_utf16_system(name, -1, wide.data(), units);
  wide.resize(static_cast<std::size_t>(units - 1));  // the NUL counted with the input
  return wide;
}

}  // namespace sync_detail
