// A cursor's own operations: made with its hot spot, its native cursor made once from its dib, and
// its dib drawn with the hot spot on the point.
#include "draw2d/graphics.h"
#include "visual/cursor.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

TEST(cursor_drawing, the_hot_spot_lands_on_the_point_and_the_native_cursor_is_made_once) {
  smart_pointer<visual::cursor> c;
  ASSERT_TRUE(visual::cursor::new_cursor(c, nullptr, 5, 7));
  ASSERT_TRUE(c.is_set());
  EXPECT_EQ(c->m_xHotSpot, 5);
  EXPECT_EQ(c->m_yHotSpot, 7);
  c->m_dib.alloc(&context());
  ASSERT_TRUE(c->m_dib->create(4, 3));
  c->m_dib->fill(0xFF0000FFu);

  auto target = make_dib(120, 120, 0);
  ASSERT_TRUE(c->to(target->get_graphics(), 100, 100));
  EXPECT_EQ(px(target, 95, 93), 0xFF0000FFu);
  EXPECT_EQ(px(target, 98, 95), 0xFF0000FFu);
  EXPECT_EQ(px(target, 94, 93), 0u);
  EXPECT_EQ(px(target, 99, 96), 0u);

  HCURSOR native = c->get_hcursor();
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(c->get_hcursor(), native);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(native, &info));
  EXPECT_EQ(info.xHotspot, 5u);
  EXPECT_EQ(info.yHotspot, 7u);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

}  // namespace
