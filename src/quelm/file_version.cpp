// Version blocks: nested records of a 16-bit length, a 16-bit value length, a 16-bit kind (1 for
// text values counted in UTF-16 units), a UTF-16 key ending in 0, the value and the children, each
// part starting on a 4-byte boundary of the block.
#include "quelm/file_version.h"

#include <cstdio>
#include <string>

#include "text/string_convert.h"

namespace quelm {

namespace {

struct version_node {
  std::size_t start = 0;
  std::size_t end = 0;
  std::u16string key;
  std::size_t value = 0;
  std::size_t value_bytes = 0;
  std::size_t children = 0;
};

std::size_t version_align(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

unsigned version_word(const unsigned char* bytes, std::size_t at) {
  return static_cast<unsigned>(bytes[at]) | (static_cast<unsigned>(bytes[at + 1]) << 8);
}

// The record at the offset, inside the limit; false when it does not fit.
bool read_version_node(const unsigned char* bytes, std::size_t at, std::size_t limit, version_node& node) {
  if (at + 6 > limit) return false;
  const std::size_t length = version_word(bytes, at);
  const std::size_t value_length = version_word(bytes, at + 2);
  const unsigned kind = version_word(bytes, at + 4);
  if (length < 6 || at + length > limit) return false;
  node.start = at;
  node.end = at + length;
  node.key.clear();
  std::size_t p = at + 6;
  for (;; p += 2) {
    if (p + 2 > node.end) return false;
    const unsigned c = version_word(bytes, p);
    if (c == 0) break;
    node.key += static_cast<char16_t>(c);
  }
  node.value = version_align(p + 2);
  node.value_bytes = kind == 1 ? value_length * 2 : value_length;
  if (node.value > node.end || node.value_bytes > node.end - node.value) {
    // A record without room for its value keeps no value.
    node.value = node.end;
    node.value_bytes = 0;
  }
  node.children = version_align(node.value + node.value_bytes);
  return true;
}

bool same_key(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The child of the record with the key (compared without regard to ASCII case).
bool find_version_child(const unsigned char* bytes, const version_node& parent, const std::u16string& key,
                        version_node& found) {
  for (std::size_t at = parent.children; at < parent.end;) {
    version_node child;
    if (!read_version_node(bytes, at, parent.end, child)) return false;
    if (same_key(child.key, key)) {
      found = child;
      return true;
    }
    at = version_align(child.end);
  }
  return false;
}

}  // namespace

string read_file_version(const void* block, std::size_t size) {
  if (block == nullptr) return string();
  const auto* bytes = static_cast<const unsigned char*>(block);
  version_node root;
  if (!read_version_node(bytes, 0, size, root)) return string();
  version_node var_info, translation;
  if (!find_version_child(bytes, root, u"VarFileInfo", var_info) ||
      !find_version_child(bytes, var_info, u"Translation", translation) || translation.value_bytes < 4) {
    return string();
  }
  const unsigned language = version_word(bytes, translation.value);
  const unsigned code_page = version_word(bytes, translation.value + 2);
  char table_name[16];
  std::snprintf(table_name, sizeof table_name, "%04x%04x", language, code_page);
  std::u16string table_key;
  for (const char* c = table_name; *c != '\0'; ++c) table_key += static_cast<char16_t>(*c);
  version_node string_info, table, entry;
  if (!find_version_child(bytes, root, u"StringFileInfo", string_info) ||
      !find_version_child(bytes, string_info, table_key, table) ||
      !find_version_child(bytes, table, u"FileVersion", entry)) {
    return string();
  }
  std::u16string text;
  for (std::size_t p = entry.value; p + 2 <= entry.value + entry.value_bytes; p += 2) {
    const unsigned c = version_word(bytes, p);
    if (c == 0) break;
    text += static_cast<char16_t>(c);
  }
  return str::from_utf16_count(text.c_str(), static_cast<strsize>(text.size()));
}

}  // namespace quelm
