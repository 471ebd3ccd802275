// The fast blur: the tent filter's exact weights, edges that repeat, buffers kept across equal
// initialisations, and the two box filters beside it.
#include "visual/fastblur.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

// Radius 1 weights each axis 1-2-1, so the lit pixel keeps 4/16 of its value, a side neighbour
// gets 2/16 and a diagonal one 1/16. Fractions are dropped: 63.75 ends as 63 (0x3F), where
// rounding would give 0x40.
TEST(fastblur, the_tent_weights_a_single_pixel_and_leaves_flat_images_alone) {
  visual::fastblur blur(&context());
  ASSERT_TRUE(blur.initialize(5, 5, 1));
  blur->fill(0xFF000000u);
  blur->map();
  blur->pixel_row(2)[2] = 0xFFFFFFFFu;
  ASSERT_TRUE(blur.blur());
  EXPECT_EQ(px(blur.get(), 2, 2), 0xFF3F3F3Fu);  // 255 × 4/16 = 63.75, alpha 255 stays
  EXPECT_EQ(px(blur.get(), 1, 2), 0xFF1F1F1Fu);  // 31.875
  EXPECT_EQ(px(blur.get(), 3, 3), 0xFF0F0F0Fu);  // 15.9
  EXPECT_EQ(px(blur.get(), 0, 0), 0xFF000000u);

  // Radius 9 reaches past every side of a 4 x 3 picture. Repeated edge pixels keep the weights
  // whole, so even the corners must come back exact.
  for (int32 radius : {0, 2, 9}) {
    visual::fastblur flat(&context());
    ASSERT_TRUE(flat.initialize(4, 3, radius));
    flat->fill(0x80402010u);
    ASSERT_TRUE(flat.blur()) << radius;
    for (int32 y = 0; y < 3; ++y)
      for (int32 x = 0; x < 4; ++x) EXPECT_EQ(px(flat.get(), x, y), 0x80402010u) << radius << " " << x << "," << y;
  }
  // Radius 0 converts and converts back: any picture stays.
  visual::fastblur still(&context());
  ASSERT_TRUE(still.initialize(2, 1, 0));
  still->map();
  // The colours 2, 3 and 4 exceed their alpha of 1, so a conversion that clamped colours to alpha
  // would change this pixel.
  still->pixel_row(0)[0] = 0x01020304u;
  still->pixel_row(0)[1] = 0xFFFEFDFCu;
  ASSERT_TRUE(still.blur());
  EXPECT_EQ(px(still.get(), 0, 0), 0x01020304u);
  EXPECT_EQ(px(still.get(), 1, 0), 0xFFFEFDFCu);
}

TEST(fastblur, equal_initialisations_keep_the_buffers_and_new_sizes_make_new_ones) {
  visual::fastblur blur(&context());
  ASSERT_TRUE(blur.initialize(8, 4, 2));
  float* image = blur.m_image;
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image) % 16, 0u);
  EXPECT_TRUE(blur.initialize(8, 4, 2));
  EXPECT_EQ(blur.m_image, image);
  // For radius 2 the first entry is 0 + 2 + 1 = 3, and later ones stop at the last column, 7. The
  // row table holds pixel offsets instead of row numbers: row 3 of width 8 is 24.
  EXPECT_EQ(blur.m_column_table[0], 3);
  EXPECT_EQ(blur.m_column_table[10], 7);
  EXPECT_EQ(blur.m_row_table[0], 8 * 3);
  // The window has 2 × 2 + 1 = 5 samples, and the table is indexed by their sum: 54 / 5 gives 10.
  EXPECT_EQ(blur.m_division[5 * 10 + 4], 10);
  ASSERT_TRUE(blur.initialize(8, 6, 2));
  EXPECT_EQ(blur->m_cy, 6);
  visual::fastblur none;
  EXPECT_FALSE(none.initialize(4, 4, 1));
}

TEST(fastblur, box_filters_average_their_window) {
  visual::fastblur blur(&context());
  ASSERT_TRUE(blur.initialize(6, 3, 1));
  blur->fill(0);
  blur->map();
  blur->pixel_row(1)[3] = 0x00000090u;
  auto* pixels = reinterpret_cast<unsigned char*>(blur->get_data());
  // Radius 0 is refused with the pixels untouched; otherwise the exact values after the next call
  // would not hold.
  EXPECT_FALSE(visual::fastblur::box_blur_bytes(pixels, 6, 3, 0, blur.m_byte_work.data(), blur.m_division.data(), blur->m_scan, 6, 3, false));
  ASSERT_TRUE(visual::fastblur::box_blur_bytes(pixels, 6, 3, 1, blur.m_byte_work.data(), blur.m_division.data(), blur->m_scan, 6, 3, false));
  EXPECT_EQ(px(blur.get(), 3, 1), 0x10u);  // 144 / 3 / 3
  EXPECT_EQ(px(blur.get(), 2, 0), 0x10u);
  EXPECT_EQ(px(blur.get(), 1, 1), 0u);

  // Three boxes over a flat field of 90: the middle keeps it, the ends fall off toward zero.
  std::vector<float> field(static_cast<std::size_t>(6) * 3 * 4, 90.0f);
  ASSERT_TRUE(blur.blur_three_boxes(field.data(), 6, 3, 0, 6));
  EXPECT_FLOAT_EQ(field[(1 * 6 + 3) * 4], 90.0f);  // box of 1: unchanged
  visual::fastblur wide(&context());
  ASSERT_TRUE(wide.initialize(20, 20, 2));
  std::vector<float> square(20 * 20 * 4, 90.0f);
  ASSERT_TRUE(wide.blur_three_boxes(square.data(), 20, 20, 2, 20));
  // The centre is at least 9 pixels from each edge, too far for the falloff of radius 2 to reach;
  // the corner's windows hang over two edges.
  EXPECT_NEAR(square[(10 * 20 + 10) * 4], 90.0f, 1e-3);
  EXPECT_LT(square[0], 60.0f);
}

}  // namespace
