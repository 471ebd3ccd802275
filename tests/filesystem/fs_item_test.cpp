// The var forms of a list of file-view items.
#include <gtest/gtest.h>

#include "containers/flags.h"
#include "containers/string_array.h"
#include "filesystem/fs/item.h"
#include "values/property_set.h"
#include "values/var_array.h"

namespace {

// Checks which kind of var flags_var and paths_var make from a list of items: an empty var for
// none, a plain value for one and an array for several. This helper builds lists with a different
// flag and path at each position, so a mixed-up order shows. fs_only_flag_of then digs the flag
// back out of a property set.
fs::item_list fs_items_of(int count) {
  fs::item_list items;
  const fs::e_flag kinds[] = {fs::flag_folder, fs::flag_link, fs::flag_read_only};
  const char* paths[] = {"/a", "/b/c", "/d"};
  // The arrays above hold three entries, so count must not exceed 3.
  for (int i = 0; i < count; ++i) {
    items.add(smart_pointer<fs::item>(adopt_new(new fs::item(file::path(paths[i]), {kinds[i], 9}))));
  }
  return items;
}

fs::e_flag fs_only_flag_of(const var& set_var) {
  auto* held = dynamic_cast<flags<fs::e_flag>*>(const_cast<var&>(set_var).propset()["FileManagerItem_flags"].get_object());
  // A missing object, another type or any count but one gives flag_none, so the caller's
  // comparison fails instead of reading a bad element.
  if (held == nullptr || held->get_count() != 1) return fs::flag_none;
  return held->element_at(0);
}

}  // namespace

TEST(fs_item, FormsForNoneOneAndSeveralItems) {
  EXPECT_EQ(fs::flags_var(fs_items_of(0)).get_type(), var::type_empty);
  EXPECT_EQ(fs::paths_var(fs_items_of(0)).get_type(), var::type_empty);

  const var one_flags = fs::flags_var(fs_items_of(1));
  ASSERT_EQ(one_flags.get_type(), var::type_propset);
  EXPECT_EQ(fs_only_flag_of(one_flags), fs::flag_folder);
  EXPECT_STREQ(fs::paths_var(fs_items_of(1)).get_string().c_str(), "/a");

  var several = fs::flags_var(fs_items_of(3));
  ASSERT_EQ(several.get_type(), var::type_vara);
  ASSERT_EQ(several.vara().get_count(), 3);
  EXPECT_EQ(fs_only_flag_of(several.vara()[1]), fs::flag_link);
  EXPECT_EQ(fs_only_flag_of(several.vara()[2]), fs::flag_read_only);
  var texts = fs::paths_var(fs_items_of(3));
  ASSERT_EQ(texts.get_type(), var::type_stra);
  ASSERT_EQ(texts.stra().get_count(), 3);
  EXPECT_STREQ(texts.stra()[1].c_str(), "/b/c");
}

TEST(fs_item, DefaultItemIsAnEmptyFilePathWithoutFlags) {
  const fs::item blank;
  EXPECT_TRUE(blank.m_path.is_empty());
  EXPECT_EQ(blank.m_path.kind(), ::e_path_file);
  EXPECT_EQ(blank.m_flags.m_flag, fs::flag_none);
  // Under C++17 rules the temporary initialises this object directly, so the checks cover the
  // two-argument constructor.
  const fs::item copy(fs::item(file::path("/x"), {fs::flag_link, 3}));
  EXPECT_STREQ(copy.m_path.c_str(), "/x");
  EXPECT_EQ(copy.m_flags.m_extra, 3u);
}
