// UTF-8 to UTF-16 for the stand-ins that hand text to UTF-16 callers (the reverse is in kernel_text).
#pragma once

#include <cstddef>
#include <string>

namespace platform {
// Invalid or truncated UTF-8 sequences become U+FFFD, one per byte that cannot start a character.
std::u16string utf16_of_utf8(const char* text, std::size_t length);
std::u16string utf16_of_utf8(const std::string& text);
}  // namespace platform
