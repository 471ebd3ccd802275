// Regions, their ancestry, and the defines a colour scheme gives them.
#include <gtest/gtest.h>

#include <memory>

#include "hilite/region.h"

using namespace hilite;

// The chain runs a, b, c, and a region counts as its own descendant. Regions are compared by
// address, so same_name does not match c although both are called "t:c". A null ancestor gives
// false.
TEST(HiliteRegion, DescendsFromWalksTheWholeChainByIdentity) {
  region c("t:c", nullptr, nullptr, 0);
  region b("t:b", "bee", &c, 1);
  region a("t:a", "", &b, 2);
  EXPECT_TRUE(a.descends_from(&a));
  EXPECT_TRUE(a.descends_from(&b));
  EXPECT_TRUE(a.descends_from(&c));
  EXPECT_FALSE(c.descends_from(&a));
  EXPECT_FALSE(a.descends_from(nullptr));
  region same_name("t:c", nullptr, nullptr, 0);
  EXPECT_FALSE(a.descends_from(&same_name));
  EXPECT_TRUE(c.get_description().is_empty());
  EXPECT_EQ(b.get_description(), "bee");
  EXPECT_EQ(a.get_number(), 2);
}

// A fill takes over only the colours the child lacks, but joins the style bits of both: bold and
// italic here.
TEST(HiliteRegion, StyledFillKeepsGivenColoursAndAccumulatesStyleBits) {
  StyledRegion child(true, false, 0x112233, 0, StyledRegion::style_bold);
  const StyledRegion parent(true, true, 0xFFFFFF, 0x000080, StyledRegion::style_italic);
  child.fill_from_parent(&parent);
  EXPECT_EQ(child.fore, 0x112233);
  EXPECT_TRUE(child.back_set);
  EXPECT_EQ(child.back, 0x000080);
  EXPECT_EQ(child.style, StyledRegion::style_bold | StyledRegion::style_italic);

  StyledRegion lacking(false, false, 0, 0, StyledRegion::style_bold);
  // The parent has a back value of 77 without its flag. The child copies both, so it holds 77
  // while back_set stays false.
  const StyledRegion no_back(true, false, 1, 77, 0);
  lacking.fill_from_parent(&no_back);
  EXPECT_FALSE(lacking.back_set);
  EXPECT_EQ(lacking.back, 77);
  EXPECT_EQ(lacking.style, StyledRegion::style_bold);
  // A null parent changes nothing: fore is still the 1 from the fill before.
  lacking.fill_from_parent(nullptr);
  EXPECT_EQ(lacking.fore, 1);
}

// The child's first pair has a start but a null end, so both halves come from the parent. The
// second pair is complete and stays.
TEST(HiliteRegion, TextFillReplacesEachPairWhole) {
  TextRegion child("<b>", nullptr, "[", "]");
  const TextRegion parent("<i>", "</i>", "{", "}");
  child.fill_from_parent(&parent);
  EXPECT_EQ(child.start_text, "<i>");
  EXPECT_EQ(child.end_text, "</i>");
  EXPECT_EQ(child.start_back, "[");
  EXPECT_EQ(child.end_back, "]");
}

TEST(HiliteRegion, CloneAndAssignCopyEveryValue) {
  const StyledRegion first(true, true, 1, 2, 4);
  std::unique_ptr<RegionDefine> one(first.clone());
  // Cloning through the base pointer must keep the derived type, or the cast below would give
  // null.
  std::unique_ptr<RegionDefine> two(one->clone());
  const auto* copy = dynamic_cast<StyledRegion*>(two.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->fore, 1);
  EXPECT_EQ(copy->back, 2);
  EXPECT_EQ(copy->style, 4);
  StyledRegion target(false, false, 0, 0, 0);
  // Assigning returns the target itself and copies the flags along with the values.
  EXPECT_EQ(target.assign(&first), &target);
  EXPECT_TRUE(target.fore_set);
}
