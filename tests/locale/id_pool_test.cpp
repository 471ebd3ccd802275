// The well-known id table: every entry interned in its fixed order, shared texts sharing ids.
#include <gtest/gtest.h>

#include <cstring>

#include "text/id_pool.h"

namespace {

TEST(IdPool, EveryEntryIsTheInternedIdOfItsTextInPositionOrder) {
  const id_pool& pool = id_pool::get();
  for (int i = 0; i < id_pool::count; ++i) {
    ASSERT_FALSE(pool[i].is_empty()) << i;
    EXPECT_EQ(pool[i], get_id_space().get_id(id_pool::text_of(i))) << i;
  }
  // Spot checks of the order at both ends and around the locale block.
  EXPECT_STREQ(pool[0].c_str(), "eu");
  EXPECT_STREQ(pool[85].c_str(), "en");
  EXPECT_STREQ(pool[97].c_str(), "http_host");
  EXPECT_STREQ(pool[183].c_str(), "-left");
  EXPECT_STREQ(pool[207].c_str(), "system_startup_checkbox");
  EXPECT_EQ(id_pool::text_of(208), nullptr);
}

TEST(IdPool, StandardSchemaAndRepeatedTextsShareTheirIds) {
  const id_pool& pool = id_pool::get();
  EXPECT_EQ(pool[88], id("_std"));
  EXPECT_EQ(pool[id_pool::pos_std], id(string("_std")));
  EXPECT_EQ(pool[24], pool[149]);  // "tr"
  EXPECT_EQ(pool[16], pool[159]);  // "li"
  EXPECT_EQ(pool[71], pool[152]);  // "br"
  EXPECT_NE(pool[71], pool[72]);
}

TEST(IdPool, FreshPoolsEqualTheProcessPoolAndPositionsAreChecked) {
  const id_pool local;
  for (int i = 0; i < id_pool::count; ++i) EXPECT_EQ(local[i], id_pool::get()[i]) << i;
  EXPECT_ANY_THROW(local.at(id_pool::count));
  EXPECT_ANY_THROW(local.at(-1));
  EXPECT_EQ(default_locale_text(), "en");
  EXPECT_EQ(get_default_locale(), "en");
}

}  // namespace
