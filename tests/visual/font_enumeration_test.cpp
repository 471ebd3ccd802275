// Font families come from fontconfig: the same family names fc-list reports, each once, with the
// character set of its coverage.
#include <algorithm>
#include <set>
#include <sstream>

#include "visual/font_enumeration.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

TEST(font_enumeration, families_match_fc_list_and_carry_their_character_set) {
  visual::font_enumeration fonts;
  ASSERT_TRUE(fonts.update());
  ASSERT_EQ(fonts.names.size(), fonts.charsets.size());
  ASSERT_EQ(fonts.names.size(), fonts.display_names.size());
  // The oracle: each listed face's first family name.
  std::set<std::string> oracle;
  std::istringstream lines(capture("fc-list --format '%{family[0]}\\n'"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) oracle.insert(line);
  EXPECT_EQ(std::set<std::string>(fonts.names.begin(), fonts.names.end()), oracle);
  EXPECT_TRUE(std::is_sorted(fonts.names.begin(), fonts.names.end()));
  const auto dejavu = std::find(fonts.names.begin(), fonts.names.end(), "DejaVu Sans");
  if (dejavu != fonts.names.end()) {
    EXPECT_EQ(fonts.charsets[static_cast<std::size_t>(dejavu - fonts.names.begin())], visual::charset_ansi);
  }
  EXPECT_EQ(visual::sample_text(visual::charset_shift_jis), "サンプルテキスト");
  EXPECT_EQ(visual::sample_text(visual::charset_ansi), "");
}

}  // namespace
