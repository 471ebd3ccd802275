// The cursor set: images and hot spots from a folder, the system cursors of the X theme standing
// in for missing images, and the arrow for ids that have no system cursor.
#include <fstream>

#include "platform/imaging/cursor.h"
#include "quelm/application.h"
#include "visual/cursor.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

void write_text(const std::string& path, const char* text) { std::ofstream(path) << text; }

TEST(cursor, system_cursors_come_from_the_theme_once_and_unknown_ids_fail) {
  const HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(arrow, &info));
  BITMAP b{};
  GetObjectA(info.hbmColor, sizeof b, &b);
  EXPECT_GT(b.bmWidth, 0);
  EXPECT_LT(info.xHotspot, static_cast<DWORD>(b.bmWidth));
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  for (LPCSTR id : {IDC_HAND, IDC_IBEAM, IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZEWE, IDC_SIZENS})
    EXPECT_NE(LoadCursorA(nullptr, id), nullptr) << reinterpret_cast<std::uintptr_t>(id);
  SetLastError(0);
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(100)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST(cursor, a_folder_with_only_the_arrow_fills_the_set_from_system_cursors_and_the_arrow) {
  scratch dir;
  ASSERT_EQ(run("convert -size 3x2 xc:'#ff0000' PNG32:" + dir / "arrow.png"), 0);
  write_text(dir / "arrow.xml", "<cursor x=\"3\" y=\"5\"/>");
  auto service = make_imaging();
  service->set_cache_folder(::file::path((dir / "cache").c_str()));
  visual::cursor_set set(context().get_app(), service.get());
  EXPECT_EQ(set.load_cursor_set(::file::path(dir.path().c_str())), 11);
  for (visual::e_cursor id : {visual::cursor_arrow, visual::cursor_size_vertical, visual::cursor_size_horizontal}) {
    visual::cursor* c = set.get_or_create_cursor(id);
    EXPECT_EQ(c->m_dib->m_cx, 3) << id;
    EXPECT_EQ(px(c->m_dib.get(), 0, 0), bgra(0, 0, 255, 255)) << id;
    EXPECT_EQ(c->m_xHotSpot, 3) << id;
    EXPECT_EQ(c->m_yHotSpot, 5) << id;
  }
  EXPECT_EQ(set.get_or_create_cursor(visual::cursor_hand)->m_dib->m_cx, 0);
  // No system cursor exists for 16 and 17, so they never count as usable, image or not.
  EXPECT_EQ(set.get_cursor(visual::cursor_size_vertical), nullptr);
  EXPECT_NE(set.get_cursor(visual::cursor_hand), nullptr);
  EXPECT_EQ(set.count_cursors(), 11);
  EXPECT_TRUE(std::filesystem::exists(dir / ("cache" + dir.path() + "/arrow.png.dib")));
}

TEST(cursor, image_names_end_in_png_in_any_case_and_hot_spot_files_are_optional) {
  scratch dir;
  ASSERT_EQ(run("convert -size 2x2 xc:'#00ff00' PNG32:" + dir / "HAND.PNG"), 0);
  write_text(dir / "HAND.xml", "<c x=\"7\"/>");
  ASSERT_EQ(run("cp " + dir / "HAND.PNG " + dir / "plain.png"), 0);
  write_text(dir / "broken.xml", "<c x=");
  ASSERT_EQ(run("cp " + dir / "HAND.PNG " + dir / "broken.png"), 0);
  auto service = make_imaging();
  visual::cursor c(context().get_app());
  c.m_ecursor = visual::cursor_hand;
  c.m_yHotSpot = 9;
  ASSERT_TRUE(service->load_cursor(&c, var(string((dir / "HAND.PNG").c_str())), false));
  EXPECT_EQ(c.m_xHotSpot, 7);
  EXPECT_EQ(c.m_yHotSpot, 0);  // a missing attribute reads as 0
  ASSERT_TRUE(service->load_cursor(&c, var(string((dir / "plain.png").c_str())), false));
  ASSERT_TRUE(service->load_cursor(&c, var(string((dir / "broken.png").c_str())), false));
  EXPECT_EQ(c.m_xHotSpot, 7);  // no file, or one that does not parse: the hot spot stays
  EXPECT_FALSE(service->load_cursor(&c, var(string((dir / "HAND.bmp").c_str())), false));
  EXPECT_FALSE(service->load_cursor(&c, var(string((dir / "missing.png").c_str())), false));

  // A name the loader refuses still leaves the cursor usable through its system cursor.
  visual::cursor_set set(context().get_app(), service.get());
  EXPECT_NE(set.load_cursor_image(visual::cursor_hand, (dir / "HAND.bmp").c_str()), nullptr);
  EXPECT_EQ(set.load_cursor_image(visual::cursor_size_horizontal, (dir / "HAND.bmp").c_str()), nullptr);
  // Without any image the system cursors still make ids 5 to 15 usable; 16 and 17 stay empty.
  scratch empty;
  EXPECT_EQ(set.load_cursor_set(::file::path(empty.path().c_str())), 11);
  EXPECT_EQ(set.get_or_create_cursor(visual::cursor_size_vertical)->m_dib->m_cx, 0);
}

}  // namespace
