// Build-time generator of the BMP Unicode property table: reads UnicodeData.txt and
// DerivedAge.txt, keeps what was assigned up to the table's Unicode version and writes the
// two-level table (block index + shared 16-entry blocks) as a C++ source.
//
// usage: unicode_table_gen UnicodeData.txt DerivedAge.txt out.cpp
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Characters assigned after this version are left out, and so are case partners added later.
constexpr int kMajor = 3, kMinor = 2;

const char* const kCategories[] = {"Cn", "Cc", "Cf", "Cs", "Ll", "Lm", "Lo", "Lt", "Lu", "Mc",
                                   "Me", "Mn", "Nd", "Nl", "No", "Pc", "Pd", "Pe", "Pf", "Pi",
                                   "Po", "Ps", "Sc", "Sk", "Sm", "So", "Zl", "Zp", "Zs"};

struct record {
  int category = 0;
  int combining = 0;
  bool numeric = false;
  bool mirrored = false;
  long upper = -1, lower = -1, title = -1;
};

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) out.push_back(field);
  if (!line.empty() && line.back() == sep) out.emplace_back();
  return out;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

long hex_or_none(const std::string& s) { return s.empty() ? -1 : std::strtol(s.c_str(), nullptr, 16); }

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "unicode_table_gen: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) fail("usage: unicode_table_gen UnicodeData.txt DerivedAge.txt out.cpp");

  // Age: true for code points assigned up to the table's version.
  std::vector<bool> old_enough(0x10000, false);
  {
    std::ifstream in(argv[2]);
    if (!in) fail(std::string("cannot read ") + argv[2]);
    std::string line;
    while (std::getline(in, line)) {
      line = line.substr(0, line.find('#'));
      const auto f = split(line, ';');
      if (f.size() < 2) continue;
      const std::string range = trim(f[0]);
      const std::string age = trim(f[1]);
      const int major = std::atoi(age.c_str());
      const int minor = std::atoi(age.c_str() + age.find('.') + 1);
      if (major > kMajor || (major == kMajor && minor > kMinor)) continue;
      const auto dots = range.find("..");
      const long first = std::strtol(range.c_str(), nullptr, 16);
      const long last = dots == std::string::npos ? first : std::strtol(range.c_str() + dots + 2, nullptr, 16);
      for (long c = first; c <= last && c < 0x10000; ++c) old_enough[c] = true;
    }
  }

  std::vector<record> records(0x10000);
  std::vector<bool> present(0x10000, false);
  {
    std::ifstream in(argv[1]);
    if (!in) fail(std::string("cannot read ") + argv[1]);
    std::map<std::string, int> category_number;
    for (int i = 0; i < 29; ++i) category_number[kCategories[i]] = i;
    category_number["Co"] = 0;  // private use is stored as unassigned
    std::string line;
    long range_first = -1;
    while (std::getline(in, line)) {
      const auto f = split(line, ';');
      if (f.size() < 15) continue;
      const long c = std::strtol(f[0].c_str(), nullptr, 16);
      if (c > 0xFFFF) break;
      record r;
      const auto cat = category_number.find(f[2]);
      if (cat == category_number.end()) fail("unknown category " + f[2]);
      r.category = cat->second;
      r.combining = std::atoi(f[3].c_str());
      r.numeric = !f[6].empty() || !f[7].empty() || !f[8].empty();
      r.mirrored = f[9] == "Y";
      r.upper = hex_or_none(f[12]);
      r.lower = hex_or_none(f[13]);
      r.title = hex_or_none(f[14]);
      const bool first = f[1].find(", First>") != std::string::npos;
      const bool last = f[1].find(", Last>") != std::string::npos;
      if (first) {
        range_first = c;
        continue;
      }
      const long from = last ? range_first : c;
      for (long k = from; k <= c; ++k) {
        records[k] = r;
        present[k] = true;
      }
    }
  }

  std::vector<uint32_t> entries(0x10000, 0);
  for (long c = 0; c < 0x10000; ++c) {
    // Private-use high surrogates count as unassigned like the rest of private use.
    if (!present[c] || !old_enough[c] || (c >= 0xDB80 && c <= 0xDBFF)) continue;
    record r = records[c];
    auto partner_ok = [&](long p) { return p >= 0 && p < 0x10000 && old_enough[p] && p != c; };
    if (!partner_ok(r.upper)) r.upper = -1;
    if (!partner_ok(r.lower)) r.lower = -1;
    if (r.title >= 0 && !(r.title < 0x10000 && old_enough[r.title])) r.title = -1;
    const long upper = r.upper < 0 ? c : r.upper;
    const long lower = r.lower < 0 ? c : r.lower;
    const long title = r.title < 0 ? c : r.title;
    // The partner is the lower-case form when there is one, else the upper-case form.
    const long partner = r.lower >= 0 ? r.lower : r.upper >= 0 ? r.upper : c;
    const bool triple = r.category != 7 && title != upper && title != lower;
    uint32_t e = static_cast<uint32_t>(r.category);
    e |= static_cast<uint32_t>(r.combining) << 5;
    if (r.numeric) e |= 1u << 13;
    if (r.mirrored) e |= 1u << 14;
    if (triple) e |= 1u << 15;
    e |= (static_cast<uint32_t>(c - partner) & 0xFFFF) << 16;
    entries[c] = e;
  }

  // Blocks of 16 entries, equal blocks shared, numbered in order of first use.
  std::map<std::vector<uint32_t>, int> block_numbers;
  std::vector<std::vector<uint32_t>> blocks;
  std::vector<int> index(0x1000);
  for (int b = 0; b < 0x1000; ++b) {
    std::vector<uint32_t> block(entries.begin() + b * 16, entries.begin() + b * 16 + 16);
    auto [it, inserted] = block_numbers.emplace(block, static_cast<int>(blocks.size()));
    if (inserted) blocks.push_back(block);
    index[b] = it->second;
  }

  std::ofstream out(argv[3]);
  if (!out) fail(std::string("cannot write ") + argv[3]);
  out << "// Generated by tools/unicode/unicode_table_gen from the Unicode character database; do not edit.\n"
         "#include \"text/unicode/unicode_table.h\"\n\nnamespace unicode {\n\n"
         "const std::uint16_t block_index[4096] = {\n";
  for (int b = 0; b < 0x1000; ++b) out << index[b] << (b % 16 == 15 ? ",\n" : ",");
  out << "};\n\nconst int block_count = " << blocks.size() << ";\n\n"
      << "const uint32 block_entries[" << blocks.size() * 16 << "] = {\n";
  char hex[16];
  for (const auto& block : blocks) {
    for (int k = 0; k < 16; ++k) {
      std::snprintf(hex, sizeof hex, "0x%08X,", block[k]);
      out << hex << (k == 15 ? "\n" : "");
    }
  }
  out << "};\n\n}  // namespace unicode\n";
  if (!out) fail(std::string("cannot write ") + argv[3]);
  return 0;
}
