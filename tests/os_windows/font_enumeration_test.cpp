// Font families by script against fontconfig's own answer (`fc-list :lang=...`).
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "os/windows/font_enumeration.h"

namespace {

std::set<std::string> fc_families(const char* query) {
  std::set<std::string> out;
  if (FILE* pipe = popen(("fc-list '" + std::string(query) + "' family").c_str(), "r")) {
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      std::string text = line;
      text.erase(text.find_last_not_of("\n") + 1);
      out.insert(text.substr(0, text.find(',')));
    }
    pclose(pipe);
  }
  return out;
}

TEST(FontEnumeration, SortedFamiliesWithTheirScripts) {
  string_array<> names;
  array<draw2d::font::e_cs> sets;
  names.add("zz kept");
  sets.add(draw2d::font::cs_symbol);
  windows::enumerate_fonts(names, sets);
  ASSERT_EQ(names.get_size(), sets.get_size());
  ASSERT_GT(names.get_size(), 1);
  for (int i = 1; i < names.get_size(); ++i) EXPECT_LE(std::string(names[i - 1].c_str()), std::string(names[i].c_str()));
  const std::set<std::string> japanese = fc_families(":lang=ja:scalable=true");
  const std::set<std::string> all = fc_families(":scalable=true");
  bool kept = false;
  for (int i = 0; i < names.get_size(); ++i) {
    const std::string name = names[i].c_str();
    if (name == "zz kept") {
      kept = sets[i] == draw2d::font::cs_symbol;
      continue;
    }
    EXPECT_NE(name[0], '@');
    EXPECT_TRUE(all.count(name)) << name;
    // A family chosen for Japanese is one fontconfig lists for Japanese.
    if (sets[i] == draw2d::font::cs_shift_jis) {
      EXPECT_TRUE(japanese.count(name)) << name;
    }
  }
  EXPECT_TRUE(kept) << "entries held before stay with their set after sorting";
}

}  // namespace
