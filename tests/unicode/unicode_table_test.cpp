// The generated property table against the Unicode data files it was made from.
#include "text/unicode/unicode_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Splits on semicolons. getline reports no field after a final semicolon, so a line ending in an
// empty field comes back one short.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f;
  std::string x;
  std::istringstream in(line);
  while (std::getline(in, x, ';')) f.push_back(x);
  return f;
}

// An empty field gives -1, which keeps "no mapping" apart from U+0000.
long hex(const std::string& s) { return s.empty() ? -1 : std::strtol(s.c_str(), nullptr, 16); }

TEST(UnicodeTable, EveryBmpEntryMatchesTheDataFile) {
  // Age up to 3.2: what the table holds.
  std::vector<bool> old(0x10000, false);
  {
    std::ifstream in(UNICODE_DATA_DIR "/DerivedAge.txt");
    ASSERT_TRUE(in);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const auto semi = line.find(';');
      const double age = std::atof(line.c_str() + semi + 1);
      // The small margin keeps rounding of the parsed decimal from shutting out 3.2 itself.
      if (age > 3.2 + 1e-9) continue;
      const long first = std::strtol(line.c_str(), nullptr, 16);
      const auto dots = line.find("..");
      // A range counts only if its dots stand before the semicolon. Without dots, find returns
      // npos, which is larger than semi, and the line covers a single code point.
      const long last = dots < semi ? std::strtol(line.c_str() + dots + 2, nullptr, 16) : first;
      for (long c = first; c <= last && c < 0x10000; ++c) old[c] = true;
    }
  }
  // The position in this list is the category number stored in the low five bits, so the order
  // matters: Lt is 7 and Lu is 8.
  const std::string names[] = {"Cn", "Cc", "Cf", "Cs", "Ll", "Lm", "Lo", "Lt", "Lu", "Mc",
                               "Me", "Mn", "Nd", "Nl", "No", "Pc", "Pd", "Pe", "Pf", "Pi",
                               "Po", "Ps", "Sc", "Sk", "Sm", "So", "Zl", "Zp", "Zs"};
  std::vector<std::vector<std::string>> rows(0x10000);
  {
    std::ifstream in(UNICODE_DATA_DIR "/UnicodeData.txt");
    ASSERT_TRUE(in);
    std::string line;
    long first = -1;
    while (std::getline(in, line)) {
      auto f = fields(line);
      // Restores the empty fields dropped at the end of a line, so that f[14] can be read below.
      f.resize(15);
      const long c = hex(f[0]);
      // The data file is sorted by code point, so nothing after this belongs to the table.
      if (c > 0xFFFF) break;
      // Large blocks are given as two lines. The first only records where the block starts; the
      // second fills every row from there to its own code point.
      if (f[1].find("First>") != std::string::npos) {
        first = c;
        continue;
      }
      for (long k = f[1].find("Last>") != std::string::npos ? first : c; k <= c; ++k) rows[k] = f;
    }
  }
  int mismatches = 0;
  // Stops after 20 mismatches to keep a broken table from flooding the output.
  for (long c = 0; c < 0x10000 && mismatches < 20; ++c) {
    const uint32 e = unicode::entry(static_cast<uint32>(c));
    const auto& f = rows[c];
    // An entry is empty when the code point is unlisted, newer than 3.2, private use, or a
    // private-use high surrogate.
    const bool stored = !f.empty() && old[c] && f[2] != "Co" && !(c >= 0xDB80 && c <= 0xDBFF);
    if (!stored) {
      if (e != 0) ++mismatches, ADD_FAILURE() << std::hex << "U+" << c << " should be empty";
      continue;
    }
    int cat = 0;
    while (cat < 29 && names[cat] != f[2]) ++cat;
    // A mapping counts only if its target is itself in the table's range and age; otherwise the
    // character maps to itself.
    auto mapped = [&](const std::string& s) {
      const long m = hex(s);
      return m >= 0 && m < 0x10000 && old[m] ? m : c;
    };
    const long upper = mapped(f[12]), lower = mapped(f[13]), title = mapped(f[14]);
    // One distance has to serve both directions, so the lower case is preferred and the upper case
    // used only when there is none. For U+0041 it is 0x41 - 0x61, which is 0xFFE0 in 16 bits; for
    // U+0061 it is 32.
    const long partner = lower != c ? lower : upper;
    const bool numeric = !f[6].empty() || !f[7].empty() || !f[8].empty();
    // Marks the outer members of a triple, whose title case differs from both other forms.
    // Category 7, the title-case letter itself, is left out: U+01C4 and U+01C6 get the bit, U+01C5
    // does not.
    const bool triple = cat != 7 && title != upper && title != lower;
    // Bits 0-4 hold the category, 5-12 the combining class, 13 numeric, 14 mirrored, 15 triple,
    // and 16-31 the case distance.
    const uint32 expected = static_cast<uint32>(cat) | std::atoi(f[3].c_str()) << 5 | (numeric ? 1u << 13 : 0) |
                            (f[9] == "Y" ? 1u << 14 : 0) | (triple ? 1u << 15 : 0) |
                            (static_cast<uint32>(c - partner) & 0xFFFF) << 16;
    if (e != expected) ++mismatches, ADD_FAILURE() << std::hex << "U+" << c << ": " << e << " != " << expected;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(UnicodeTable, KnownEntries) {
  using namespace unicode;
  EXPECT_EQ(entry(0x41), Lu | 0xFFE0u << 16);
  EXPECT_EQ(entry(0x61), Ll | 32u << 16);
  EXPECT_EQ(entry(0x30), Nd | numeric_bit);
  EXPECT_EQ(entry(0x300), Mn | 230u << 5);
  EXPECT_EQ(entry(0x28), Ps | mirrored_bit);
  // 0x1C5 - 0x1C6 is -1, stored as 0xFFFF.
  EXPECT_EQ(entry(0x1C5), Lt | 0xFFFFu << 16);
  EXPECT_EQ(entry(0x1C4) & triple_bit, triple_bit);
  EXPECT_EQ(entry(0x1C6) & triple_bit, triple_bit);
  EXPECT_EQ(category_of(entry(0xE000)), Cn);  // private use
  EXPECT_EQ(category_of(entry(0xDB80)), Cn);  // private-use high surrogate
  EXPECT_EQ(category_of(entry(0xD800)), Cs);
  EXPECT_EQ(case_distance_of(entry(0x10A0)), 0);  // its small form came after the table's version
  // A code point past the table reads as an empty entry.
  EXPECT_EQ(entry(0x10000), 0u);
}

}  // namespace
