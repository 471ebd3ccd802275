// Reading the character and palette block files.
#include "character_spec.h"

#include <charconv>
#include <fstream>
#include <stdexcept>

namespace sprites {

namespace {

// Turns block files into character specs and palettes. read_blocks splits the text into named
// blocks of strings; read_characters and read_palettes convert those strings, and a malformed
// number or size ends in a std::runtime_error that says where. Data runs one way, from trimmed
// line to block to typed record, with no state kept between calls. trim also drops a trailing
// carriage return, so Windows line ends read the same.
std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// from_chars stops at the first character that is no part of the number, and the end check then
// rejects the rest: "12px", "12 " and "" throw, as does a value too big for int.
int to_int(const std::string& s, const std::string& where) {
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) throw std::runtime_error(where + ": not a number: " + s);
  return v;
}

// Splits at the first x: 64x48 gives 64 and 48, while "64 x 48" throws because to_int accepts no
// stray spaces.
void parse_size(const std::string& s, int& w, int& h, const std::string& where) {
  const auto x = s.find('x');
  if (x == std::string::npos) throw std::runtime_error(where + ": size is WxH: " + s);
  w = to_int(s.substr(0, x), where);
  h = to_int(s.substr(x + 1), where);
  if (w <= 0 || h <= 0) throw std::runtime_error(where + ": empty size: " + s);
}

}  // namespace

std::vector<block> read_blocks(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::vector<block> blocks;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string text = trim(line);
    if (text.empty() || text.front() == '#') continue;
    const std::string where = path + ":" + std::to_string(number);
    if (text.front() == '[') {
      if (text.back() != ']') throw std::runtime_error(where + ": unclosed block name");
      // A lone [ has already failed the check above, so the text has at least two characters and
      // size() - 2 cannot wrap.
      blocks.push_back({trim(std::string_view(text).substr(1, text.size() - 2)), {}, number});
      continue;
    }
    // The first = splits the line; a later one stays in the value.
    const auto eq = text.find('=');
    if (eq == std::string::npos || blocks.empty()) throw std::runtime_error(where + ": expected key = value");
    const std::string key = trim(std::string_view(text).substr(0, eq));
    // emplace leaves an existing key alone and reports it, which catches duplicates within one
    // block.
    if (!blocks.back().values.emplace(key, trim(std::string_view(text).substr(eq + 1))).second)
      throw std::runtime_error(where + ": " + key + " given twice");
  }
  return blocks;
}

rgba palette::operator[](const std::string& key) const {
  const auto it = colours.find(key);
  if (it == colours.end()) throw std::runtime_error("palette " + name + " has no colour " + key);
  return it->second;
}

// The fallback covers a missing key; a key that is present but malformed throws instead.
double character_spec::num(const std::string& key, double fallback) const {
  const auto it = params.find(key);
  if (it == params.end()) return fallback;
  double v = 0;
  const auto [end, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), v);
  if (ec != std::errc() || end != it->second.data() + it->second.size())
    throw std::runtime_error("character " + std::to_string(folder) + ": " + key + " is not a number");
  return v;
}

std::string character_spec::text(const std::string& key, const std::string& fallback) const {
  const auto it = params.find(key);
  return it == params.end() ? fallback : it->second;
}

std::vector<character_spec> read_characters(const std::string& path) {
  std::vector<character_spec> out;
  for (block& b : read_blocks(path)) {
    const std::string where = path + ":" + std::to_string(b.line);
    character_spec c;
    c.folder = to_int(b.name, where);
    // Removes the key it returns, so what is left in the block at the end becomes the params. A
    // missing optional key gives an empty string.
    auto take = [&](const char* key, bool required) {
      const auto it = b.values.find(key);
      if (it == b.values.end()) {
        if (required) throw std::runtime_error(where + ": missing " + key);
        return std::string();
      }
      std::string v = it->second;
      b.values.erase(it);
      return v;
    };
    c.label = take("label", true);
    c.pattern = take("template", true);
    c.palette = take("palette", false);
    c.frames = to_int(take("frames", true), where);
    parse_size(take("size", true), c.width, c.height, where);
    if (const std::string alt = take("alt_size", false); !alt.empty()) {
      parse_size(alt, c.alt_width, c.alt_height, where);
      const std::string range = take("alt_frames", true);
      const auto dash = range.find('-');
      // 5-9 gives frames 5 to 9; a plain 7 has no dash, so substr takes the whole string and first
      // and last are both 7.
      c.alt_first = to_int(range.substr(0, dash), where);
      c.alt_last = dash == std::string::npos ? c.alt_first : to_int(range.substr(dash + 1), where);
    }
    if (c.folder < 1 || c.frames < 1 || c.frames > 100) throw std::runtime_error(where + ": bad folder or frames");
    c.params = std::move(b.values);
    out.push_back(std::move(c));
  }
  return out;
}

std::map<std::string, palette> read_palettes(const std::string& path) {
  std::map<std::string, palette> out;
  for (const block& b : read_blocks(path)) {
    palette p{b.name, {}};
    for (const auto& [key, value] : b.values) {
      try {
        p.colours[key] = parse_colour(value);
      } catch (const std::invalid_argument& e) {
        throw std::runtime_error(path + ": [" + b.name + "] " + key + ": " + e.what());
      }
    }
    // A repeated palette name replaces the earlier block.
    out[b.name] = std::move(p);
  }
  return out;
}

}  // namespace sprites
