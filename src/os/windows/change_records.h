// The walk over a buffer of folder change records, shared by the two folder watchers.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/kernel/kernel_notify.h"
#include "platform/kernel/kernel_text.h"
#include "text/string.h"

namespace windows {

// Calls `each(action, name)` for every record of the first `got` bytes, in order, with the name in
// UTF-8; a record that would reach past those bytes ends the walk.
template <class EACH>
void for_each_change_record(const unsigned char* buffer, DWORD got, EACH&& each) {
  constexpr std::size_t header = offsetof(FILE_NOTIFY_INFORMATION, FileName);
  for (std::size_t at = 0; at + header <= got;) {
    FILE_NOTIFY_INFORMATION record;
    std::memcpy(&record, buffer + at, header);
    if (record.FileNameLength > got - at - header) break;
    std::u16string name(record.FileNameLength / sizeof(char16_t), u'\0');
    std::memcpy(name.data(), buffer + at + header, name.size() * sizeof(char16_t));
    const std::string utf8 = platform::utf8_of_utf16(name.data(), name.size());
    each(record.Action, string(utf8));
    if (record.NextEntryOffset == 0) break;
    at += record.NextEntryOffset;
  }
}

}  // namespace windows
