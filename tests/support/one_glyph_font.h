// Fonts made for a test: one glyph that every given character maps to, under a family name, seen
// through a fontconfig configuration that lists only them.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "text/string.h"

namespace test_fonts {

// A TrueType font of one glyph (a triangle) that every given BMP code point maps to: enough for
// FreeType and fontconfig to list a family holding exactly those characters.
inline std::string one_glyph_font(const std::string& family, std::u32string points) {
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  points.erase(std::remove(points.begin(), points.end(), U' '), points.end());
  const auto u16 = [](std::string& out, uint32 v) {
    out += static_cast<char>(v >> 8 & 0xFF);
    out += static_cast<char>(v & 0xFF);
  };
  const auto u32 = [&](std::string& out, uint32 v) {
    u16(out, v >> 16);
    u16(out, v & 0xFFFF);
  };
  std::string head, hhea, maxp, hmtx, loca, glyf, cmap, name;
  for (const uint32 v : {0x00010000u, 0x00010000u, 0u, 0x5F0F3CF5u}) u32(head, v);
  // Flags, units per em, two dates, the bounding box, style, smallest size, direction, short loca.
  for (const uint32 v : {0u, 1000u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 400u, 600u, 0u, 8u, 2u, 0u, 0u}) u16(head, v);
  u32(hhea, 0x00010000u);
  for (const uint32 v : {800u, 0xFF38u, 0u, 500u, 0u, 0u, 400u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 2u}) u16(hhea, v);
  u32(maxp, 0x00010000u);
  for (const uint32 v : {2u, 3u, 1u, 0u, 0u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) u16(maxp, v);
  for (const uint32 v : {500u, 0u, 500u, 0u}) u16(hmtx, v);
  // Glyph 1: one contour of three on-curve points, coordinates as 16-bit deltas.
  for (const uint32 v : {1u, 0u, 0u, 400u, 600u, 2u, 0u}) u16(glyf, v);
  glyf += std::string(3, '\x01');
  for (const uint32 v : {0u, 400u, 0xFF38u, 0u, 0u, 600u}) u16(glyf, v);
  glyf += '\0';
  for (const uint32 v : {0u, 0u, static_cast<uint32>(glyf.size() / 2)}) u16(loca, v);
  // cmap: a format 4 subtable for Unicode BMP, one segment per code point and the closing one.
  const auto segments = static_cast<uint32>(points.size() + 1);
  uint32 search = 1, selector = 0;
  while (search * 2 <= segments) {
    search *= 2;
    ++selector;
  }
  for (const uint32 v : {0u, 1u, 3u, 1u}) u16(cmap, v);
  u32(cmap, 12);
  for (const uint32 v : {4u, 16u + 8u * segments, 0u, 2u * segments, 2u * search, selector, 2u * (segments - search)}) u16(cmap, v);
  for (const char32_t c : points) u16(cmap, c);
  u16(cmap, 0xFFFF);
  u16(cmap, 0);
  for (const char32_t c : points) u16(cmap, c);
  u16(cmap, 0xFFFF);
  for (const char32_t c : points) u16(cmap, (1u - static_cast<uint32>(c)) & 0xFFFF);
  u16(cmap, 1);
  for (uint32 i = 0; i < segments; ++i) u16(cmap, 0);
  // name: family, style and full name, for Windows Unicode English.
  const std::pair<uint32, std::string> names[] = {{1, family}, {2, "Regular"}, {4, family}};
  std::string strings;
  u16(name, 0);
  u16(name, 3);
  u16(name, 6 + 12 * 3);
  for (const auto& [id, text] : names) {
    for (const uint32 v : {3u, 1u, 0x409u, id, static_cast<uint32>(text.size() * 2), static_cast<uint32>(strings.size())}) u16(name, v);
    for (const char c : text) u16(strings, static_cast<unsigned char>(c));
  }
  name += strings;
  const std::pair<const char*, const std::string*> tables[] = {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
                                                                {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}, {"name", &name}};
  std::string font;
  u32(font, 0x00010000u);
  for (const uint32 v : {8u, 128u, 3u, 0u}) u16(font, v);
  std::string data;
  for (const auto& [tag, table] : tables) {
    font += tag;
    u32(font, 0);
    u32(font, static_cast<uint32>(12 + 16 * 8 + data.size()));
    u32(font, static_cast<uint32>(table->size()));
    data += *table;
    data.resize((data.size() + 3) / 4 * 4, '\0');
  }
  return font + data;
}

// Makes the drawing layer load its font configuration now, from the environment as it stands: a
// test that points FONTCONFIG_FILE at fixture fonts for a while must not have the drawing layer
// settle on that configuration for the rest of the process.
inline void settle_drawing_font_config() {
  HDC dc = CreateCompatibleDC(nullptr);
  LOGFONTW record{};
  record.lfHeight = -12;
  HFONT font = CreateFontIndirectW(&record);
  HGDIOBJ previous = SelectObject(dc, font);
  SIZE extent{};
  GetTextExtentPoint32W(dc, u"x", 1, &extent);
  SelectObject(dc, previous);
  DeleteObject(font);
  DeleteDC(dc);
}

// Writes one font per (family, characters) into `folder`/fonts and calls `seen` while fontconfig
// (FONTCONFIG_FILE) lists those fonts only; the environment is restored afterwards.
template <class SEEN>
void with_only_these_fonts(const std::filesystem::path& folder, const std::vector<std::pair<std::string, std::u32string>>& fonts,
                           SEEN&& seen) {
  std::filesystem::create_directories(folder / "fonts");
  int file = 0;
  for (const auto& [family, holds] : fonts) {
    std::ofstream out(folder / ("fonts/f" + std::to_string(file++) + ".ttf"), std::ios::binary);
    out << one_glyph_font(family, holds);
  }
  {
    std::ofstream config(folder / "fonts.conf");
    config << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig><dir>"
           << (folder / "fonts").string() << "</dir><cachedir>" << (folder / "cache").string()
           << "</cachedir></fontconfig>\n";
  }
  settle_drawing_font_config();
  const char* const before = std::getenv("FONTCONFIG_FILE");
  const std::string kept = before != nullptr ? before : "";
  setenv("FONTCONFIG_FILE", (folder / "fonts.conf").c_str(), 1);
  seen();
  if (before != nullptr) {
    setenv("FONTCONFIG_FILE", kept.c_str(), 1);
  } else {
    unsetenv("FONTCONFIG_FILE");
  }
}

}  // namespace test_fonts
