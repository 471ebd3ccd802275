// Pens, brushes, fonts, regions and paths as descriptions; the factory's GDI+ classes; clones
// with native objects of their own; printers.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "draw2d/bitmap.h"
#include "draw2d/brush.h"
#include "draw2d/font.h"
#include "draw2d/palette.h"
#include "draw2d/path.h"
#include "draw2d/pen.h"
#include "draw2d/printer.h"
#include "draw2d/region.h"
#include "draw2d_fixture.h"
#include "draw2d_gdiplus/graphics.h"
#include "draw2d_gdiplus/pen.h"
#include "object_model/exception/exception.h"
#include "object_model/factory.h"

using namespace draw2d_fixture;

namespace {

// m_updated reads true while the native pen matches the description: get_os_data raises it, and a
// setter that changes something the native pen was built from drops it. The steps below depend on
// that order.
TEST(pen, solid_pens_keep_their_native_pen_only_while_nothing_changes) {
  auto p = make<draw2d::pen>();
  p->create_solid(1.0, 0xFF000000u);
  ASSERT_NE(p->get_os_data(), nullptr);
  EXPECT_TRUE(p->m_updated);
  // The same width, to within the rounding of arithmetic that made it, keeps the native pen.
  p->create_solid(0.1 * 10, 0xFF000000u);
  EXPECT_TRUE(p->m_updated);
  // A caller stepping widths by a tenth, or less, gets each step drawn.
  for (const double width : {1.1, 1.15, 1.05, 1.0}) {
    // Each width differs from the one before by 0.05 or 0.1, so a comparison with too wide a
    // tolerance would leave the flag raised here and keep the old pen.
    p->create_solid(width, 0xFF000000u);
    EXPECT_FALSE(p->m_updated) << width;
    REAL drawn = 0;
    // get_os_data rebuilds the pen and raises m_updated again, so the next pass starts from a
    // current pen. Without it the flag would still be down and the next check would prove nothing.
    GdipGetPenWidth(static_cast<GpPen*>(p->get_os_data()), &drawn);
    EXPECT_FLOAT_EQ(drawn, static_cast<REAL>(width));
  }
  p->create_solid(1.11, 0xFF000000u);
  EXPECT_FALSE(p->m_updated);
  p->get_os_data();
  // Only the colour differs now. The get_os_data before this call raised the flag, so it can drop
  // here for no other reason.
  p->create_solid(1.11, 0xFF0000FFu);
  EXPECT_FALSE(p->m_updated);
  p->get_os_data();
  // A start cap leaves the flag up, unlike the line join further down, so the cap has to reach the
  // native pen by another way than a rebuild through m_updated.
  p->set_start_cap(draw2d::pen::cap_round);
  EXPECT_TRUE(p->m_updated);
  // The cap still reaches the native pen.
  GpLineCap cap = LineCapFlat;
  GdipGetPenStartCap(static_cast<GpPen*>(p->get_os_data()), &cap);
  EXPECT_EQ(cap, LineCapRound);
  p->set_line_join(draw2d::pen::join_round);
  EXPECT_FALSE(p->m_updated);
  auto b = make<draw2d::brush>();
  p->create_brush(2.0, b);
  p->create_brush(2.0, b);
  // One reference is b itself and one is held by the pen. Setting the same brush twice must not
  // add a third, or the brush would outlive both.
  EXPECT_EQ(b->get_ref_count(), 2);
}

TEST(brush, setters_mark_changes_only_when_they_change) {
  auto b = make<draw2d::brush>();
  b->create_solid(0xFF123456u);
  ASSERT_NE(b->get_os_data(), nullptr);
  b->create_solid(0xFF123456u);
  EXPECT_TRUE(b->m_updated);
  b->create_radial_gradient(5.0, 2.0, 10.0, 4.0, 1u, 2u);
  b->get_os_data();
  // Only the last argument changes, from 2 to 3, so this fails if the comparison of gradients
  // leaves out the second colour.
  b->create_radial_gradient(5.0, 2.0, 10.0, 4.0, 1u, 3u);
  EXPECT_FALSE(b->m_updated);
  EXPECT_EQ(b->m_color2, 3u);
  auto pattern = make_dib(2, 2);
  b->create_pattern(pattern);
  b->get_os_data();
  // Passing the same dib again counts as no change, so the native brush built from it stays in
  // use.
  b->create_pattern(pattern);
  EXPECT_TRUE(b->m_updated);
}

TEST(font, faces_styles_and_character_set) {
  auto f = make<draw2d::font>();
  // The pixel form rewrites this face name with capitals, while the point form below stores it
  // exactly as given.
  f->create_pixel_font("arial unicode", 12);
  EXPECT_STREQ(f->m_face_name.c_str(), "Arial Unicode");
  f->create_point_font("arial unicode", 12);
  EXPECT_STREQ(f->m_face_name.c_str(), "arial unicode");
  f->get_os_data();
  for (auto set : {&draw2d::font::set_italic, &draw2d::font::set_underline, &draw2d::font::set_strikeout}) {
    // Rebuilding before each setter raises the flag, so each of the three has to drop it by
    // itself. Otherwise the first setter would hide a missing change mark in the other two.
    f->get_os_data();
    ((*f).*set)(true);
    EXPECT_FALSE(f->m_updated);
  }
  EXPECT_TRUE(f->m_italic && f->m_underline && f->m_strikeout);
  // Faces this machine lacks still give a font.
  for (const char* face : {"Tahoma", "Times New Roman", "MS Sans Serif", "Arial Unicode", "Calibri"}) {
    f->create_pixel_font(face, 14);
    EXPECT_NE(f->get_os_data(), nullptr) << face;
  }
}

TEST(region, hit_tests_by_kind) {
  auto r = make<draw2d::region>();
  // A region without a shape holds no point and reports failure when moved.
  EXPECT_FALSE(r->contains(pointd(0, 0)));
  EXPECT_FALSE(r->translate(1, 1));
  r->create_rect(10, 20, 30, 40);
  // The far edges belong to the rectangle: x 30 is inside and x 31 is not.
  EXPECT_TRUE(r->contains(pointd(30, 40)));
  EXPECT_FALSE(r->contains(pointd(31, 40)));
  rectd box(0, 0, 5, 5);
  r->expand_box(box);
  EXPECT_EQ(box, rectd(0, 0, 30, 40));
  // An inverted box is the usual start for gathering bounds: the smaller of 1000 and 10 gives 10,
  // the larger of -1000 and 30 gives 30, so the result is the region's own box.
  rectd inverted(1000, 1000, -1000, -1000);
  r->expand_box(inverted);
  EXPECT_EQ(inverted, rectd(10, 20, 30, 40));
  // The left edge, 30, lies beyond the right one, 10. The edges are not swapped, so x 20 between
  // them is not inside.
  r->create_rect(30, 0, 10, 10);
  EXPECT_FALSE(r->contains(pointd(20, 5)));
  // This oval has no width. Its own centre, (10, 30), still counts as outside, a case where
  // dividing by the horizontal radius would mean 0/0.
  r->create_oval(10, 10, 10, 50);
  EXPECT_FALSE(r->contains(pointd(10, 30)));
  const point squares[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}, {15, 5}, {15, 15}, {5, 15}};
  // The counts split the flat point list: the first four points form the square from 0 to 10, the
  // next four the one from 5 to 15. The point (7, 7) lies in both, and the overlap does not cancel
  // out.
  const int32 counts[] = {4, 4};
  r->create_poly_polygon(squares, counts, 2, 1);
  EXPECT_TRUE(r->contains(pointd(7, 7)));
  EXPECT_FALSE(r->contains(pointd(20, 20)));
  auto a = make<draw2d::region>(), b = make<draw2d::region>();
  a->create_rect(0, 0, 10, 10);
  b->create_rect(5, 0, 15, 10);
  // Exclude means a without b: (7, 5) is in both and drops out, (12, 5) is in b alone and stays
  // out, and (2, 5) is in a alone and remains. An exclusive-or would have kept (12, 5).
  r->combine(a, b, draw2d::region::combine_exclude);
  EXPECT_FALSE(r->contains(pointd(7, 5)));
  EXPECT_FALSE(r->contains(pointd(12, 5)));
  EXPECT_TRUE(r->contains(pointd(2, 5)));
  // The native region agrees: the second operand is cut away.
  rect bounds;
  EXPECT_TRUE(r->get_bounding_box(bounds));
  EXPECT_EQ(bounds, rect(0, 0, 5, 10));
  r->combine(a, a, draw2d::region::combine_add);
  // The combination holds its operands by reference, not as copies, so moving it moves a itself.
  // With a on both sides, its left edge goes from 0 through 1 to 2.
  r->translate(1, 0);
  EXPECT_EQ(a->m_x1, 2.0);  // the shared operand moved twice
}

TEST(region, new_shape_drops_the_stale_native_region_and_copies_stay_back_end_regions) {
  auto r = make<draw2d::region>();
  r->create_rect(0, 0, 10, 10);
  // The native region has to exist before the shape changes; otherwise there would be nothing
  // stale for the bounds below to expose.
  ASSERT_NE(r->get_os_data(), nullptr);
  r->create_rect(0, 0, 20, 20);
  rect bounds;
  r->get_bounding_box(bounds);
  EXPECT_EQ(bounds, rect(0, 0, 20, 20));
  auto a = make<draw2d::region>(), b = make<draw2d::region>();
  a->create_rect(0, 0, 10, 10);
  b->create_rect(20, 0, 30, 10);
  r->combine(a, b, draw2d::region::combine_add);
  smart_pointer<draw2d::region> copy(dynamic_cast<draw2d::region*>(default_factory().clone(type_key(typeid(draw2d::region)), r.get())));
  ASSERT_TRUE(copy.is_set());
  EXPECT_NE(copy->get_os_data(), nullptr);
  EXPECT_NE(copy->get_os_data(), r->get_os_data());
  copy->get_bounding_box(bounds);
  // The box spans both operands and the gap between 10 and 20, which shows that the clone carried
  // the whole combination over.
  EXPECT_EQ(bounds, rect(0, 0, 30, 10));
}

TEST(path, elements_current_point_and_bounds) {
  auto p = make<draw2d::path>();
  EXPECT_THROW(p->get_current_point(nullptr), const char*);
  // With no current point there is nowhere to draw a line from, so the first add_line is stored as
  // a move and only the second becomes a line.
  p->add_line(10.0, 10.0);
  ASSERT_EQ(p->m_elements.size(), 1u);
  EXPECT_EQ(p->m_elements[0]->m_type, draw2d::path::element_move);
  p->add_line(20.0, 10.0);
  EXPECT_EQ(p->m_elements[1]->m_type, draw2d::path::element_line);
  auto arc = make<draw2d::path>();
  // The box gives centre (50, 25) and radii 50 and 25. Since y grows downwards, 90 degrees points
  // to the bottom, and the arc ends at (50, 25 + 25) = (50, 50).
  arc->add_arc(rectd(0, 0, 100, 50), 0, 90);
  const auto& a = arc->m_elements[0]->arc;
  EXPECT_DOUBLE_EQ(a.center_x, 50);
  EXPECT_NEAR(a.end_x, 50, 1e-9);
  EXPECT_NEAR(a.end_y, 50, 1e-9);
  // A box without height gives no arc: nothing is appended and the count stays at 1.
  arc->add_arc(rectd(0, 0, 100, 0), 0, 90);
  EXPECT_EQ(arc->m_elements.size(), 1u);
  auto capsule = make<draw2d::path>();
  capsule->add_capsule(rect(0, 0, 100, 20));
  ASSERT_EQ(capsule->m_elements.size(), 4u);
  // The end radius is half the height, 10, so the straight edges run between x 10 and x 100 - 10 =
  // 90, the top one to the right and the bottom one back to the left.
  EXPECT_DOUBLE_EQ(capsule->m_elements[1]->line.x, 90);
  EXPECT_DOUBLE_EQ(capsule->m_elements[3]->line.x, 10);
  EXPECT_DOUBLE_EQ(capsule->m_elements[3]->line.y, 20);
  auto box = make<draw2d::path>();
  box->add_rect(0, 0, 10, 10);
  // A move that nothing follows still widens the bounds, here from 10 to 20 on both axes.
  box->move_to(20.0, 20.0);
  rect bounds;
  box->get_bounding_box(bounds);
  EXPECT_EQ(bounds, rect(0, 0, 20, 20));
}

TEST(factory, registration_yields_the_gdiplus_classes) {
  context();
  base_factory own(nullptr);
  // This registers into the local factory instead of the default one, so what create returns below
  // comes from this registration alone.
  draw2d_gdiplus::factory_exchange registration(nullptr, own);
  object* made = own.create(nullptr, get_type_record<draw2d::pen>());
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<draw2d_gdiplus::pen*>(made), nullptr);
  { smart_pointer<::object> hold(made); }
  // Lookup goes by the requested type: the general pen type is registered and yields the back
  // end's class, but asking for that class directly finds nothing.
  EXPECT_EQ(own.create(nullptr, get_type_record<draw2d_gdiplus::pen>()), nullptr);
  object* printer = own.create(nullptr, get_type_record<quelm::printer>());
  EXPECT_NE(dynamic_cast<quelm::printer*>(printer), nullptr);
  { smart_pointer<::object> hold(printer); }
}

// The printer interface itself stands for a printer that cannot be opened.
TEST(factory, the_base_printer_opens_nothing_and_closes) {
  smart_pointer<quelm::printer> base(adopt_new(new quelm::printer()));
  EXPECT_FALSE(base->open("any"));
  EXPECT_EQ(base->create_graphics(), nullptr);
  EXPECT_FALSE(base->is_opened());
  // Closing succeeds even though nothing was opened, so a caller may close after a failed open.
  EXPECT_TRUE(base->close());
  EXPECT_TRUE(base->name.is_empty());
}

// Every clone owns what it frees: under the sanitizers a shared native object would be freed twice.
TEST(factory, clones_start_with_native_objects_of_their_own) {
  auto pen = make<draw2d::pen>();
  pen->create_solid(2, 0xFF00FF00u);
  auto brush = make<draw2d::brush>();
  brush->create_solid(0xFF0000FFu);
  auto font = make<draw2d::font>();
  auto path = make<draw2d::path>();
  path->add_rect(0, 0, 5, 5);
  auto dib = make_dib(5, 5, 0xFF112233u);
  auto graphics = dib->get_graphics();
  const struct {
    draw2d::object* original;
    // The key is the general type the factory is asked for, not the object's dynamic type. It is
    // held by reference because std::type_info cannot be copied.
    const std::type_info& key;
  } cloneable[] = {{pen, typeid(draw2d::pen)}, {brush, typeid(draw2d::brush)}, {font, typeid(draw2d::font)}, {path, typeid(draw2d::path)}};
  for (const auto& [o, key] : cloneable) {
    // Native objects are made before cloning, so a clone that merely copied the handle would be
    // caught by the comparison below.
    ASSERT_NE(o->get_os_data(), nullptr);
    smart_pointer<draw2d::object> copy(dynamic_cast<draw2d::object*>(default_factory().clone(type_key(key), o)));
    ASSERT_TRUE(copy.is_set());
    EXPECT_NE(copy->get_os_data(), o->get_os_data());
  }
  smart_pointer<draw2d::dib> dib_copy(dynamic_cast<draw2d::dib*>(default_factory().clone(type_key(typeid(draw2d::dib)), dib.get())));
  ASSERT_TRUE(dib_copy.is_set());
  EXPECT_NE(dib_copy->m_data, dib->m_data);
  EXPECT_EQ(px(dib_copy, 4, 4), 0xFF112233u);
  smart_pointer<draw2d::graphics> graphics_copy(dynamic_cast<draw2d::graphics*>(default_factory().clone(type_key(typeid(draw2d::graphics)), graphics)));
  ASSERT_TRUE(graphics_copy.is_set());
  EXPECT_NE(graphics_copy->get_os_data(), graphics->get_os_data());
  graphics_copy->fill_solid_rect(0, 0, 1, 1, 0xFF000000u);
  EXPECT_EQ(px(dib, 0, 0), 0xFF000000u);  // the copy draws into the same bitmap
  draw2d::bitmap* image = dib->get_bitmap();
  smart_pointer<draw2d::bitmap> bitmap_copy(dynamic_cast<draw2d::bitmap*>(default_factory().clone(type_key(typeid(draw2d::bitmap)), image)));
  ASSERT_TRUE(bitmap_copy.is_set());
  EXPECT_NE(bitmap_copy->get_os_data(), image->get_os_data());
  EXPECT_EQ(bitmap_copy->get_size(), ::size(5, 5));
  // Gives back the reference that get_bitmap handed out. The pointer from get_graphics is only
  // borrowed and gets no such call.
  image->release();
}

TEST(printer, prints_to_a_pdf_file_once_per_document_properties) {
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("draw2d-printer-" + std::to_string(std::random_device()()))).string();
  std::filesystem::create_directories(folder);
  // Set before the printer is opened, so that its output lands in this test's own folder. The
  // random number in the folder's name keeps concurrent runs apart.
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  auto p = make<quelm::printer>();
  EXPECT_FALSE(p->is_opened());
  ASSERT_TRUE(p->open("PDF"));
  smart_pointer<draw2d::graphics> g(p->create_graphics());
  ASSERT_TRUE(g.is_set());
  // The printer hands out one graphics at a time: while g is held, a second request answers null.
  EXPECT_EQ(p->create_graphics(), nullptr);
  EXPECT_GT(g->start_doc("page"), 0);
  EXPECT_EQ(g->start_page(), 1);
  g->fill_solid_rect(10, 10, 100, 100, 0xFF0000FFu);
  EXPECT_GT(g->end_page(), 0);
  EXPECT_GT(g->end_doc(), 0);
  // The path is built from the printer's name as a folder and the document title as the file name.
  // It is looked for only after end_doc has finished the document.
  EXPECT_TRUE(std::filesystem::exists(folder + "/zelq/printers/PDF/page.pdf"));
  smart_pointer<quelm::printer> twin(dynamic_cast<quelm::printer*>(default_factory().clone(type_key(typeid(quelm::printer)), p.get())));
  ASSERT_TRUE(twin.is_set());
  EXPECT_TRUE(twin->is_opened());
  // The twin has an open state of its own: closing it leaves the original open.
  EXPECT_TRUE(twin->close());
  EXPECT_TRUE(p->is_opened());
  EXPECT_TRUE(p->close());
  // The name becomes part of a path, so one that climbs to the parent folder is refused.
  EXPECT_FALSE(p->open("../escape"));
  std::filesystem::remove_all(folder);
}

TEST(graphics, base_answers_and_forwarding) {
  draw2d::graphics base;
  EXPECT_DOUBLE_EQ(base.get_dpi(), 96);
  EXPECT_THROW(base.is_set(), interface_only_exception);
  // The forwarding circles end in the interface exception, not in endless recursion.
  EXPECT_THROW(base.intersect_clip_rect(0, 0, 1, 1), interface_only_exception);
  EXPECT_THROW(base.fill_solid_rect(0.0, 0.0, 1.0, 1.0, 0u), interface_only_exception);
  EXPECT_THROW(base.line_to(1, 1), interface_only_exception);
  base.move_to(10.7, 3.2);
  // move_to returns the previous position, in whole numbers with the fraction cut off: 10.7 gives
  // 10, where rounding would give 11.
  EXPECT_EQ(base.move_to(0, 0), point(10, 3));
  auto dib = make_dib(2, 2);
  draw2d::graphics* g = dib->get_graphics();
  // The device context is lent under index 1 and has to be returned under the same index. Index 2
  // lends nothing and answers null.
  HDC lent = static_cast<HDC>(g->get_os_data_ex(1));
  EXPECT_NE(lent, nullptr);
  g->release_os_data_ex(1, lent);
  EXPECT_EQ(g->get_os_data_ex(2), nullptr);
  EXPECT_TRUE(g->begin_path());
  EXPECT_TRUE(g->end_path());
  // The bracket was closed by the call before, so a second end fails instead of passing silently.
  EXPECT_FALSE(g->end_path());
  EXPECT_TRUE(g->polyline(nullptr, 0));
}

// Text inside the device's path bracket joins the path instead of drawing; stroking the path
// then outlines the glyphs with the current pen.
TEST(drawing_objects, text_in_the_path_bracket_is_outlined) {
  auto dib = make_dib(96, 48, 0xFFFFFFFFu);
  draw2d::graphics* g = dib->get_graphics();
  auto font = make<draw2d::font>();
  font->create_pixel_font("DejaVu Sans", 32);
  g->select_font(font);
  // A black brush sets ordinary text apart from the outline: drawn text would leave dark gray
  // pixels, the pen leaves red ones.
  g->select_solid_brush(0xFF000000u);
  auto pen = make<draw2d::pen>();
  pen->create_solid(1, 0xFFC00000u);
  g->select_pen(pen);
  ASSERT_TRUE(g->begin_path());
  ASSERT_TRUE(g->text_out(4, 4, string("Ox")));
  ASSERT_TRUE(g->end_path());
  // Flushing before the pixels are read keeps drawing that is still queued from being missed,
  // which would make the zero below meaningless.
  g->flush();
  int32 touched = 0;
  for (int32 y = 0; y < 48; ++y)
    for (int32 x = 0; x < 96; ++x) touched += px(dib, x, y) != 0xFFFFFFFFu;
  EXPECT_EQ(touched, 0);
  ASSERT_TRUE(g->stroke_path());
  g->flush();
  // The outline is in the pen's colour, not gray, and hollow: the O's middle stays white.
  int32 red = 0;
  // The range starts inverted, so the first pixel that is not white sets both ends.
  int32 left = 96, right = 0;
  for (int32 y = 0; y < 48; ++y)
    for (int32 x = 0; x < 96; ++x) {
      const uint32 c = px(dib, x, y);
      if (c == 0xFFFFFFFFu) continue;
      left = std::min(left, x), right = std::max(right, x);
      // Red minus blue tells the pen's colour from gray, for which it is about 0. The full pen
      // colour gives 0xC0 - 0 = 192; blended with white at a quarter coverage it still gives about
      // 48, above the limit of 40.
      red += std::abs(static_cast<int32>((c >> 16) & 0xFF) - static_cast<int32>(c & 0xFF)) > 40;
    }
  EXPECT_GT(red, 20);
  EXPECT_LT(left, 12);
  EXPECT_GT(right, 40);
  EXPECT_EQ(px(dib, left + 12, 4 + 20), 0xFFFFFFFFu);
}

}  // namespace

#include "draw2d/dib_conversions.h"
#include "draw2d_gdiplus/path.h"

namespace {

TEST(conversions, sections_cursors_and_packed_rows) {
  // The 0xEE values are padding that must not reach the bitmap: each row holds two pixels of 4
  // bytes, then 8 bytes to skip.
  const uint32 rows[2][4] = {{1, 2, 0xEE, 0xEE}, {3, 4, 0xEE, 0xEE}};  // stride 16 for width 2
  HBITMAP packed = draw2d::copy_image_rows(rows, 16, 2, 2);
  ASSERT_NE(packed, nullptr);
  BITMAP b{};
  ASSERT_EQ(GetObjectA(packed, sizeof b, &b), static_cast<int>(sizeof b));
  // bmBits points into the bitmap's own memory, so it may be read only until DeleteObject.
  const auto* bits = static_cast<const uint32*>(b.bmBits);
  EXPECT_EQ(bits[2], 3u);  // the second row follows the first at once
  EXPECT_EQ(bits[3], 4u);
  DeleteObject(packed);
  auto d = make_dib(3, 2, 0x80402010u);
  HBITMAP section = draw2d::dib_to_dib_section(d);
  ASSERT_NE(section, nullptr);
  GetObjectA(section, sizeof b, &b);
  EXPECT_EQ(b.bmWidth, 3);
  // Index 5 is the last of 3 * 2 pixels, so a copy that stops short shows here.
  EXPECT_EQ(static_cast<const uint32*>(b.bmBits)[5], 0x80402010u);
  DeleteObject(section);
  HCURSOR cursor = draw2d::create_alpha_cursor(1, 2, d);
  ASSERT_NE(cursor, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(cursor, &info));
  EXPECT_EQ(info.xHotspot, 1u);
  EXPECT_EQ(info.yHotspot, 2u);
  // GetIconInfo makes new bitmaps for the colour and the mask, and the caller has to delete both.
  // Destroying the cursor does not free them.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  HBITMAP colour = draw2d::icon_to_bitmap(cursor);
  ASSERT_NE(colour, nullptr);
  GetObjectA(colour, sizeof b, &b);
  EXPECT_EQ(b.bmHeight, 2);
  // The cursor's colour image is the dib's pixels, alpha kept.
  EXPECT_EQ(static_cast<const uint32*>(b.bmBits)[4], 0x80402010u);
  DeleteObject(colour);
  DestroyIcon(cursor);
  // The dib first, then the hot spot, says the same; an empty dib makes no cursor and no section.
  HCURSOR same = draw2d::create_alpha_cursor(d, 1, 2);
  ASSERT_NE(same, nullptr);
  ASSERT_TRUE(GetIconInfo(same, &info));
  EXPECT_EQ(info.xHotspot, 1u);
  EXPECT_EQ(info.yHotspot, 2u);
  EXPECT_FALSE(info.fIcon);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(same);
  auto empty = make<draw2d::dib>();
  EXPECT_EQ(draw2d::create_alpha_cursor(empty, 0, 0), nullptr);
  EXPECT_EQ(draw2d::dib_to_dib_section(empty), nullptr);
  EXPECT_EQ(draw2d::icon_to_bitmap(nullptr), nullptr);
  // Rows already packed are copied in one block.
  const uint32 tight[2][2] = {{5, 6}, {7, 8}};
  // The stride of 8 equals two pixels of 4 bytes, so there is no padding between rows.
  packed = draw2d::copy_image_rows(tight, 8, 2, 2);
  ASSERT_NE(packed, nullptr);
  GetObjectA(packed, sizeof b, &b);
  EXPECT_EQ(static_cast<const uint32*>(b.bmBits)[3], 8u);
  DeleteObject(packed);
  EXPECT_EQ(draw2d::copy_image_rows(nullptr, 8, 2, 2), nullptr);
}

// Records the arcs the end-point form asks for.
class arc_recorder : public draw2d_gdiplus::graphics {
public:
  // ::object is a virtual base, so the most derived class has to construct it itself. The null
  // arguments suffice because nothing is really drawn.
  arc_recorder() : ::object(nullptr), draw2d_gdiplus::graphics(nullptr) {}
  // The end-point form works out the angles and ends in this virtual call, so overriding it
  // captures start and sweep without a device.
  bool draw_arc(double, double, double, double, double start, double sweep) override {
    this->start = start, this->sweep = sweep;
    return true;
  }
  using draw2d_gdiplus::graphics::draw_arc;
  double start = 0, sweep = 0;
};

TEST(arcs, end_points_turn_the_way_gdi_draws) {
  arc_recorder g;
  const double pi = 3.141592653589793;
  // Points lie on the circle with centre 50 and radius 40 that fills the box from 10 to 90. With y
  // growing downwards, rising degrees run clockwise on the screen, so a counter-clockwise turn has
  // a negative sweep.
  auto at = [&](double degrees) { return pointd(50 + 40 * std::cos(degrees * pi / 180), 50 + 40 * std::sin(degrees * pi / 180)); };
  // 350° to 10°: GDI turns counter-clockwise on the screen, the long way round.
  g.arc(10.0, 10.0, 90.0, 90.0, at(350).x, at(350).y, at(10).x, at(10).y);
  // 350° comes back as -10. Going on to 10° would be +20, so a full turn is taken off: 20 - 360 =
  // -340.
  EXPECT_NEAR(g.start, -10, 1e-9);
  EXPECT_NEAR(g.sweep, -340, 1e-9);
  // 10° to 350°: the short way, not 340° again.
  g.arc(10.0, 10.0, 90.0, 90.0, at(10).x, at(10).y, at(350).x, at(350).y);
  // The end is again -10 and the start 10, and -10 - 10 = -20 is already negative, so no turn is
  // taken off.
  EXPECT_NEAR(g.sweep, -20, 1e-9);
}

TEST(arcs, path_arcs_keep_their_sweep) {
  auto p = make<draw2d::path>();
  p->add_arc(rectd(40, 40, 60, 60), 90, 90);  // bottom to left of a circle of radius 10
  GpPath* native = p.cast<draw2d_gdiplus::path>()->get_os_path(nullptr);
  ASSERT_NE(native, nullptr);
  GpRectF bounds{};
  GdipGetPathWorldBounds(native, &bounds, nullptr, nullptr);
  // The arc runs from (50, 60) to (40, 50), a quarter of the circle, so its box starts at x 40 and
  // measures 10 each way.
  EXPECT_NEAR(bounds.X, 40, 0.01);
  EXPECT_NEAR(bounds.Width, 10, 0.01);
  EXPECT_NEAR(bounds.Height, 10, 0.01);  // a sweep of the end angle (180°) would span 20
}

TEST(dib_back_end, thumbnail_of_a_missing_file_fails_and_keeps_the_pixels) {
  auto d = make_dib(4, 4, 0x12345678u);
  EXPECT_FALSE(d->load_thumbnail("/nonexistent/picture.png"));
  // The failed load must leave the old picture in place, so the last pixel still holds the fill.
  EXPECT_EQ(px(d, 3, 3), 0x12345678u);
  auto b = make<draw2d::bitmap>();
  EXPECT_TRUE(b->create_bitmap(nullptr, 5, 4, 1, 32, nullptr));
  EXPECT_NE(b->get_os_data(), nullptr);  // an image really exists
  EXPECT_EQ(b->get_size(), ::size(5, 4));
}

}  // namespace

#include "draw2d/box_painter.h"
#include "values/geometry.h"

namespace {

TEST(box_painter, two_halves_draw_every_edge_once_the_far_six_dashed) {
  auto target = make_dib(200, 200, 0xFF000000u);
  draw2d::box_painter painter(target->get_graphics());
  // A fixed clock takes real time out of the drawing, so both halves see the same moment on every
  // run.
  painter.m_clock_ms = [] { return 1000u; };
  box3d box;
  box.x = 50, box.y = 50, box.z = 0, box.extent_x = box.extent_y = box.extent_z = 80;
  box.angle_x = 0.4, box.angle_y = 0.7;
  const std::vector<int> far = painter.draw_edges(box, false, 255, true);
  const std::vector<int> near = painter.draw_edges(box, false, 255, false);
  std::vector<int> all(far);
  all.insert(all.end(), near.begin(), near.end());
  // std::unique removes only neighbouring duplicates, so the list has to be sorted first. Corners
  // where the two halves meet are reported by both.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  EXPECT_EQ(all.size(), 8u);  // both halves together reach every corner
  auto paint = make_dib(16, 16);
  const std::vector<int> far_faces = painter.draw_faces(box, false, 0, true, paint);
  const std::vector<int> near_faces = painter.draw_faces(box, false, 0, false, paint);
  // The face lists are added up without removing duplicates, so a face reported by both halves
  // would push the sum past six.
  EXPECT_EQ(far_faces.size() + near_faces.size(), 6u);
  EXPECT_EQ(px(paint, 0, 0) >> 24, 0u);  // opacity 0: transparent paint, lists still filled
}

}  // namespace
