// Locale and schema lists: pair order, region widening, dashed locales and finalisation.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "text/id_pool.h"
#include "text/locale_schema.h"

namespace {

using str::international::locale_schema;
using pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the ids out as plain texts, so a failed comparison prints readable pairs. List order is
// kept because the tests check it along with the contents.
pairs pairs_of(const locale_schema& list) {
  pairs out;
  for (int i = 0; i < list.get_count(); ++i)
    out.emplace_back(list.locale_at(i).c_str(), list.schema_at(i).c_str());
  return out;
}

TEST(LocaleSchema, BothIdsEmptyAddsNothingButFixesTheCurrentIds) {
  locale_schema list;
  // The false result says that no pair was added, yet the call still sets both current ids to
  // "_std".
  EXPECT_FALSE(list.add_locale_variant(id(), id()));
  EXPECT_EQ(list.get_count(), 0);
  EXPECT_EQ(list.m_current_locale, id_pool::get()[id_pool::pos_std]);
  EXPECT_EQ(list.m_current_schema, id("_std"));
}

TEST(LocaleSchema, RegionCodesWidenInTheirOrder) {
  locale_schema at;
  EXPECT_TRUE(at.add_locale_variant(id("at"), id("_std")));
  // "at" comes first, then its doubled form, then the German locales from the Austrian "de-at" to
  // the general "de" and "de-de".
  EXPECT_EQ(pairs_of(at), (pairs{{"at", "_std"}, {"at-at", "_std"}, {"de-at", "_std"}, {"de", "_std"}, {"de-de", "_std"}}));

  locale_schema br;
  br.add_locale_variant(id("br"), id("_std"));
  // Here the widened languages are not doubled: "pt" and "es" stand alone, unlike "de-de" above.
  EXPECT_EQ(pairs_of(br), (pairs{{"br", "_std"}, {"br-br", "_std"}, {"pt-br", "_std"}, {"pt", "_std"}, {"es", "_std"}}));
}

TEST(LocaleSchema, RepeatedAddsAppendNothing) {
  locale_schema once, twice;
  once.add_locale_variant(id("pt"), id("_std"));
  twice.add_locale_variant(id("pt"), id("_std"));
  twice.add_locale_variant(id("pt"), id("_std"));
  EXPECT_EQ(pairs_of(once), pairs_of(twice));
  // Pinning the exact list keeps the comparison above from passing on two equally wrong lists.
  EXPECT_EQ(pairs_of(once), (pairs{{"pt", "_std"}, {"pt-pt", "_std"}, {"br", "_std"}, {"pt-br", "_std"}, {"es", "_std"}}));
}

TEST(LocaleSchema, GivenSchemaAndCurrentSchemaBothGetPairs) {
  locale_schema list;
  list.add_locale_variant(id("en-us"), id("kids"));
  // Dashed locales split from the last piece to the first; "en" widens to en-us and _std.
  EXPECT_EQ(pairs_of(list), (pairs{{"en-us", "kids"}, {"us", "kids"}, {"us-us", "kids"}, {"en", "kids"},
                                   {"en-en", "kids"}, {"_std", "kids"}}));
  // The first call made "kids" the current schema and this one does not replace it, so "fr" is
  // paired with both. The list held six pairs, so the new ones start at index 6.
  list.add_locale_variant(id("fr"), id("_std"));
  const pairs p = pairs_of(list);
  // The given schema first, then the list's current one.
  EXPECT_EQ(p[6], (std::pair<std::string, std::string>{"fr", "_std"}));
  EXPECT_EQ(p[7], (std::pair<std::string, std::string>{"fr", "kids"}));
}

TEST(LocaleSchema, ThreePartLocaleSplitsLastMiddleFirst) {
  locale_schema list;
  list.m_keep_given_schema = false;
  list.add_locale_variant(id("zz-yyy-xxx"), id("_std"));
  // Only the two-letter piece gains a doubled form, "zz-zz"; the three-letter pieces are added as
  // they are.
  EXPECT_EQ(pairs_of(list), (pairs{{"zz-yyy-xxx", "_std"}, {"xxx", "_std"}, {"yyy", "_std"}, {"zz", "_std"}, {"zz-zz", "_std"}}));
}

TEST(LocaleSchema, FinalizeAddsClosureParentsAndStandardFallback) {
  locale_schema list;
  list.add_locale_variant(id("xx-yy"), id("kids"));
  ASSERT_TRUE(list.finalize(false));
  const pairs p = pairs_of(list);
  // Every locale also as its own schema, and with "_std".
  for (const char* l : {"xx-yy", "yy", "yy-yy", "xx", "xx-xx"}) {
    // Only presence is checked here, since find_pair gives an index from 0 upwards for a pair that
    // is in the list.
    EXPECT_GE(list.find_pair(id(l), id(l)), 0) << l;
    EXPECT_GE(list.find_pair(id(l), id("_std")), 0) << l;
  }
  // Finalising must leave the requested pair in front of what it adds.
  EXPECT_EQ(p.front(), (std::pair<std::string, std::string>{"xx-yy", "kids"}));
}

TEST(LocaleSchema, FinalizeRightToLeftAppendsRtlPairsOnlyForOtherSchemas) {
  locale_schema standard;
  standard.m_keep_given_schema = false;
  standard.add_locale_variant(id("de"), id("_std"));
  standard.m_standard_fallback_off = true;
  // The copy is taken before finalising, so the right-to-left argument is the only difference
  // between the two lists.
  locale_schema copy(standard);
  copy.finalize(false);
  standard.finalize(true);
  EXPECT_EQ(pairs_of(standard), pairs_of(copy));
  for (const auto& [l, s] : pairs_of(standard)) EXPECT_EQ(s.find("_rl"), std::string::npos) << l << "/" << s;

  locale_schema kids;
  kids.m_keep_given_schema = false;
  kids.m_standard_fallback_off = true;
  kids.add_locale_variant(id("ar"), id("kids"));
  const int before = kids.get_count();  // ar, ar-ar
  kids.finalize(true);
  const pairs p = pairs_of(kids);
  // Two original pairs, two for "kids_rl" and two more make six. With the fallback off, that
  // leaves no room for plain "_std" pairs.
  ASSERT_EQ(p.size(), static_cast<size_t>(before + 2 + 2));
  EXPECT_EQ(p[before], (std::pair<std::string, std::string>{"ar", "kids_rl"}));
  EXPECT_EQ(p[before + 1], (std::pair<std::string, std::string>{"ar-ar", "kids_rl"}));
  EXPECT_EQ(p[before + 2], (std::pair<std::string, std::string>{"ar", "_std_rl"}));
  EXPECT_EQ(locale_schema::right_to_left_schema(id("kids")), id("kids_rl"));
}

TEST(LocaleSchema, CopiesAndAssignmentCarryTheWholeList) {
  locale_schema a;
  a.m_standard_fallback_off = true;
  a.add_locale_variant(id("jp"), id("_std"));
  locale_schema b;
  b = a;
  // Self-assignment must keep the list; clearing the target before copying would empty it.
  b = b;
  EXPECT_EQ(pairs_of(a), pairs_of(b));
  EXPECT_TRUE(b.m_standard_fallback_off);
  EXPECT_EQ(b.m_current_locale, id("jp"));
}

}  // namespace
