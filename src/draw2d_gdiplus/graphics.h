// draw2d_gdiplus::graphics: the drawing device over a GDI+ graphics object, with a GDI device
// context for the operations GDI+ lacks.
#pragma once

#include "draw2d/graphics.h"
#include "platform/gdiplus/gdiplus.h"

namespace draw2d_gdiplus {

// Draws through two native APIs: GDI+ on m_gdiplus, and GDI on a device context for shapes, text
// and raster work that GDI+ has no call for. Attribute calls such as the map mode or text
// alignment go straight to m_hdc, while the GDI shapes run through gdi_output, which takes m_hdc
// or borrows a context from m_gdiplus for the length of one call. Both sides share the selected
// pen and brush and the current position, so select_gdi_colors copies colours across before GDI
// draws. Several overrides are fixed answers that ignore their arguments, and a successful result
// from one of them does not mean that anything changed.
class graphics : virtual public draw2d::graphics {
public:
  explicit graphics(quelm::application* app);
  // A copy shares the selected objects and makes its own native context over the same bitmap.
  graphics(const graphics& source);
  ~graphics() override;

  // Adds no checks: a call through the base interface returns without looking at the native
  // handles.
  void verify() override {}
  // The qualified call is resolved statically and goes straight to the root object's dump, so a
  // dump defined by a class in between does not run and the native handles are not part of the
  // output.
  dump_context& dump(dump_context& context) const override { return ::object::dump(context); }

  // ---- life cycle and settings ----
  void* get_os_data() override { return m_gdiplus; }
  void* get_os_data_ex(int32 kind) override;
  void release_os_data_ex(int32 kind, void* data) override;
  bool attach(void* os_data) override;
  void* detach() override;
  bool is_implemented() override { return true; }
  // A constant, not a test of the selected bitmap. The answer is the same before a context is
  // attached.
  bool has_pixel_access() override { return true; }
  // The flag is not declared in this class; it is inherited, so the code that changes it may be in
  // the base.
  bool get_state_flag() override { return m_state_flag; }
  void set_alpha_mode(e_alpha_mode mode) override;
  void set_smooth_mode(e_smooth_mode mode) override;
  void set_text_rendering(e_text_rendering hint) override;
  smart_pointer<draw2d::pen> get_current_pen() override;
  smart_pointer<draw2d::brush> get_current_brush() override;
  smart_pointer<draw2d::palette> get_current_palette() override;
  smart_pointer<draw2d::font> get_current_font() override;
  smart_pointer<draw2d::bitmap> get_current_bitmap() override;
  bool create_dc(const char* driver, const char* device, const char* output, const void* init) override;
  bool create_ic(const char* driver, const char* device, const char* output, const void* init) override;
  bool create_compatible_dc(draw2d::graphics* other) override;
  bool delete_dc() override;
  int32 save_dc() override;
  bool restore_dc(int32 state) override;
  int32 get_device_caps(int32 index) override;
  point get_brush_org() override;
  point set_brush_org(int32 x, int32 y) override;
  void* select_object(draw2d::object* object) override;
  draw2d::bitmap* select_bitmap(draw2d::bitmap* bitmap) override;
  draw2d::font* select_font(draw2d::font* font) override;
  draw2d::brush* select_brush(draw2d::brush* brush) override;
  draw2d::pen* select_pen(draw2d::pen* pen) override;
  uint32 get_nearest_color(uint32 color) override;
  // Ignores both arguments and selects nothing. The usual habit of keeping the result to select
  // the old palette back gets null here.
  draw2d::palette* select_palette(draw2d::palette*, bool) override { return nullptr; }
  int32 get_poly_fill_mode() override;
  int32 get_rop2() override;
  int32 get_stretch_blt_mode() override;
  double get_dpi() override;
  // Not an override, unlike get_dpi, so it cannot be called through a draw2d::graphics pointer;
  // callers need the concrete type.
  double get_dpi_y();
  int32 set_poly_fill_mode(int32 mode) override;
  int32 set_rop2(int32 mode) override;
  int32 set_stretch_blt_mode(int32 mode) override;
  int32 set_interpolation_mode(int32 mode) override;
  bool flush() override;
  bool sync() override;
  bool attach_hdc(HDC dc) override;
  HDC detach_hdc() override;
  bool set_hdc(HDC dc) override;
  HDC release_hdc() override;
  // Hands out the handle without giving up ownership. It is null for a device that draws through
  // GDI+ alone, even though gdi_output can still borrow a context for such a device.
  HDC get_attached_hdc() const { return m_hdc; }

  // ---- further device-context operations (GDI pass-throughs and fixed answers) ----
  bool device_hook_a(uint32, uint32, uint32, uint32) override { return true; }
  // The two queries answer null whatever the state of the device, so a caller must treat null as
  // an ordinary result.
  void* query_hook_a() override { return nullptr; }
  void* query_hook_b(uint32) override { return nullptr; }
  // Selects nothing, whatever index is passed, and has no previous object to report. Pens, brushes
  // and fonts are changed through the typed select methods instead.
  void* select_stock_object(int32) override { return nullptr; }
  // A null rectangle is allowed and lets the flags act alone; otherwise the rectangle is passed on
  // in the units of m_hdc.
  uint32 set_bounds_rect(const rect* bounds, uint32 flags) override;
  uint32 get_bounds_rect(rect& bounds, uint32 flags) override;
  // Answers true when GDI returns a context handle. The mode is the narrow-character structure,
  // matching the ANSI call used underneath.
  bool reset_dc(const DEVMODEA* mode) override;
  uint32 realize_palette() override;
  void update_colors() override;
  // Returns the previous mode, or zero when GDI refuses, so the result can be kept to put the old
  // mode back.
  int32 set_graphics_mode(int32 mode) override;
  int32 get_graphics_mode() override;
  size get_viewport_ext() override;
  using draw2d::graphics::set_viewport_ext;
  // Leaves the viewport extent as it is. The 0 by 0 answer is a constant and must not be used as a
  // previous extent to restore.
  size scale_viewport_ext(int32, int32, int32, int32) override { return size(0, 0); }
  size get_window_ext() override;
  // The extent cannot be changed through this overload, while get_window_ext still reads the real
  // one from m_hdc. Code that sets an extent and reads it back gets the context's own value.
  size set_window_ext(int32, int32) override { return size(0, 0); }
  using draw2d::graphics::set_window_ext;
  size scale_window_ext(int32, int32, int32, int32) override { return size(0, 0); }
  // Moves nothing and reports the point (0, 0) whatever the origin is; set_window_org takes an
  // absolute origin instead.
  point offset_window_org(int32, int32) override { return point(0, 0); }
  // Converts in place: the size passed in holds pixels before the call and hundredths of a
  // millimetre after it. himetric_to_dp goes the other way.
  void dp_to_himetric(::size& s) override;
  void himetric_to_dp(::size& s) override;
  // Overriding one overload hides the base class's others of the same name, so the using line
  // after it brings them back for callers that hold the concrete type. The same pairing recurs
  // below and has to be kept when an override is added.
  bool pt_visible(int32 x, int32 y) override;
  using draw2d::graphics::pt_visible;
  bool rect_visible(const rect& r) override;
  // Leaves the clip as it was. Zero is also the value GDI uses for a failed region operation, so a
  // caller that tests region codes reads it as an error.
  int32 offset_clip_region(int32, int32) override { return 0; }
  // Needs a region and a brush that both already have their GDI+ objects, and answers false
  // otherwise. This is a GDI+ fill, so gradients and alpha held by the native brush are kept,
  // unlike the solid-colour brush that frame_region builds.
  bool fill_region(draw2d::region* region, draw2d::brush* brush) override;
  bool frame_region(draw2d::region* region, draw2d::brush* brush, int32 width, int32 height) override;
  bool invert_region(draw2d::region* region) override;
  // Takes the currently selected brush and has no parameter for another; with none selected the
  // answer is false.
  bool paint_region(draw2d::region* region) override;
  int32 get_arc_direction() override;
  int32 set_arc_direction(int32 direction) override;
  bool angle_arc(int32 x, int32 y, int32 radius, float start, float sweep) override;
  // Draws from the current position and moves it to the end of the arc, so the next line_to or
  // arc_to continues from there. The first four numbers bound the ellipse, the last four give the
  // two radial end points.
  bool arc_to(int32 left, int32 top, int32 right, int32 bottom, int32 x1, int32 y1, int32 x2, int32 y2) override;
  using draw2d::graphics::arc_to;
  // The two arrays run in parallel, one type byte for each point, and both must hold at least
  // count entries.
  bool poly_draw(const point* points, const BYTE* types, int32 count) override;
  bool polyline_to(const point* points, int32 count) override;
  // Here count is the number of lines, not of points. With counts of 2 and 3, count is 2 and
  // points must hold 5 entries in a row.
  bool poly_polyline(const point* points, const uint32* counts, int32 count) override;
  bool poly_bezier_to(const point* points, int32 count) override;
  // Same layout as poly_polyline, but the counts are signed, as GDI's polygon call takes them.
  bool poly_polygon(const point* points, const int32* counts, int32 count) override;
  // The brush counts for its colour alone, since GDI gets a solid brush made from it for this
  // call.
  bool frame_rect(const rect& r, draw2d::brush* brush) override;
  // Rejects a null icon before any context is borrowed. The handle stays the caller's and is not
  // destroyed here.
  bool draw_icon_handle(int32 x, int32 y, HICON icon) override;
  using draw2d::graphics::draw_icon_handle;
  // Inverts the pixels in place, so a second call with the same rectangle restores them.
  bool invert_rect(const rect& r) override;
  // GDI draws the focus frame by XOR: calling again with the same rectangle erases it, and an odd
  // number of calls leaves it showing.
  bool draw_focus_rect(const rect& r) override;
  bool chord(int32 x1, int32 y1, int32 x2, int32 y2, int32 x3, int32 y3, int32 x4, int32 y4) override;
  using draw2d::graphics::chord;
  bool pie(int32 x1, int32 y1, int32 x2, int32 y2, int32 x3, int32 y3, int32 x4, int32 y4) override;
  using draw2d::graphics::pie;
  bool round_rect(int32 x1, int32 y1, int32 x2, int32 y2, int32 x3, int32 y3) override;
  using draw2d::graphics::round_rect;
  bool pat_blt(int32 x, int32 y, int32 cx, int32 cy, uint32 rop) override;
  // The mask is optional. A mask that is given but cannot be turned into a GDI bitmap makes the
  // call fail, instead of copying the block unmasked.
  bool mask_blt(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src,
                draw2d::bitmap* mask, int32 x_mask, int32 y_mask, uint32 rop) override;
  // Neither draws anything in this back end.
  bool gradient_fill(const void*, uint32, const void*, uint32, uint32) override { return true; }
  // Here true means the call was accepted, not that pixels changed. A caller that needs a
  // colour-keyed copy cannot detect its absence from the result.
  bool transparent_blt(int32, int32, int32, int32, draw2d::graphics*, int32, int32, int32, int32, uint32) override {
    return true;
  }
  // The colour is the border at which the fill stops, not the colour to fill with; the filling
  // comes from the brush on the device context.
  bool flood_fill(int32 x, int32 y, uint32 color) override;
  bool ext_flood_fill(int32 x, int32 y, uint32 color, uint32 type) override;
  bool set_pixel_v(int32 x, int32 y, uint32 color) override;
  using draw2d::graphics::set_pixel_v;
  int32 escape(int32 escape, int32 count, const char* in, void* out) override;
  int32 ext_escape(int32 escape, int32 in_size, const char* in, int32 out_size, char* out) override;
  int32 draw_escape(int32 escape, int32 in_size, const char* in) override;
  bool add_metafile_comment(uint32 size, const BYTE* data) override;
  int32 set_abort_proc(ABORTPROC proc) override;
  float get_miter_limit() override;
  bool set_miter_limit(float limit) override;
  // Call it with a null array and a count of zero to learn how many points there are, then again
  // with arrays of that size. A negative answer is a failure.
  int32 get_path(point* points, BYTE* types, int32 count) override;
  // Ignores the mode, leaves the clip unchanged and answers true, so drawing after it is clipped
  // as before.
  bool select_clip_path(int32) override { return true; }
  uint32 get_text_align() override;
  uint32 set_text_align(uint32 flags) override;
  int32 get_text_character_extra() override;
  int32 set_text_character_extra(int32 extra) override;
  int32 set_text_justification(int32 extra, int32 count) override;
  uint32 set_mapper_flags(uint32 flags) override;
  // A null result pointer raises an exception, while a failed measurement answers false and leaves
  // the size untouched. The glyphs are indices into the font, not characters.
  bool get_text_extent_ex_point_i(WORD* glyphs, int32 count, int32 max_extent, INT* fit, INT* dx, ::size* s) override;
  bool get_text_extent_point_i(WORD* glyphs, int32 count, ::size* s) override;
  bool get_char_abc_widths_i(uint32 first, uint32 count, WORD* glyphs, ABC* widths) override;
  bool get_char_width_i(uint32 first, uint32 count, WORD* glyphs, INT* widths) override;

  // ---- GDI text, font queries, drawn controls and states ----
  bool ext_text_out(int32 x, int32 y, uint32 options, const rect* clip, const string& text, const int32* widths) override;
  bool ext_text_out(int32 x, int32 y, uint32 options, const rect* clip, const char* text, uint32 count,
                    const int32* widths) override;
  size tabbed_text_out(int32 x, int32 y, const string& text, int32 tab_count, const int32* tabs, int32 tab_origin) override;
  size tabbed_text_out(int32 x, int32 y, const char* text, int32 count, int32 tab_count, const int32* tabs,
                       int32 tab_origin) override;
  int32 draw_text_ex(const string& text, const rect& box, int32 format, DRAWTEXTPARAMS* params) override;
  size get_output_text_extent(const string& text) override;
  size get_output_text_extent(const char* text, int32 count) override;
  size get_tabbed_text_extent(const string& text, int32 tab_count, const int32* tabs) override;
  size get_tabbed_text_extent(const char* text, int32 count, int32 tab_count, const int32* tabs) override;
  size get_output_tabbed_text_extent(const string& text, int32 tab_count, const int32* tabs) override;
  size get_output_tabbed_text_extent(const char* text, int32 count, int32 tab_count, const int32* tabs) override;
  bool gray_string(draw2d::brush* brush, GRAYSTRINGPROC proc, LPARAM data, int32 count, int32 x, int32 y, int32 width,
                   int32 height) override;
  int32 get_text_face(int32 count, char* face) override;
  bool get_output_text_metrics(draw2d::text_metric& metrics) override;
  bool draw_edge(const rect& r, uint32 edge, uint32 flags) override;
  bool draw_frame_control(const rect& r, uint32 type, uint32 state) override;
  // The constant false tells the caller that the operation was not carried out.
  bool ui_hook_a(uint32, uint32, uint32, uint32, uint32, uint32) override { return false; }
  bool get_char_width_float(uint32 first, uint32 last, float* widths) override;
  bool get_char_width(uint32 first, uint32 last, int32* widths) override;
  bool get_output_char_width(uint32 first, uint32 last, int32* widths) override;
  size get_aspect_ratio_filter() override;
  bool get_char_abc_widths_float(uint32 first, uint32 last, ABCFLOAT* widths) override;
  bool get_char_abc_widths(uint32 first, uint32 last, ABC* widths) override;
  uint32 get_font_data(uint32 table, uint32 offset, void* buffer, uint32 size) override;
  uint32 get_kerning_pairs(int32 count, KERNINGPAIR* pairs) override;
  uint32 get_outline_text_metrics(uint32 size, OUTLINETEXTMETRICW* metrics) override;
  uint32 get_glyph_outline(uint32 character, uint32 format, void* metrics, uint32 buffer_size, void* buffer,
                           const void* matrix) override;
  uint32 get_font_language_info() override;
  uint32 get_character_placement(const string& text, int32 max_extent, GCP_RESULTSW* results, uint32 flags) override;
  uint32 get_character_placement(const char* text, int32 count, int32 max_extent, GCP_RESULTSW* results,
                                 uint32 flags) override;
  bool draw_state(point p, ::size s, HBITMAP bitmap, uint32 flags, HBRUSH brush) override;
  bool draw_state(point p, ::size s, draw2d::bitmap* bitmap, uint32 flags, draw2d::brush* brush) override;
  bool draw_state(point p, ::size s, HICON icon, uint32 flags, HBRUSH brush) override;
  // Differs from the overload before it in the type of the brush alone, so a bare nullptr for the
  // brush is ambiguous and has to be cast to one of the two types. The two DRAWSTATEPROC overloads
  // behave the same way.
  bool draw_state(point p, ::size s, HICON icon, uint32 flags, draw2d::brush* brush) override;
  bool draw_state(point p, ::size s, const char* text, uint32 flags, bool prefix_text, int32 count, HBRUSH brush) override;
  bool draw_state(point p, ::size s, const string& text, uint32 flags, bool prefix_text, int32 count,
                  draw2d::brush* brush) override;
  bool draw_state(point p, ::size s, DRAWSTATEPROC proc, LPARAM data, uint32 flags, HBRUSH brush) override;
  bool draw_state(point p, ::size s, DRAWSTATEPROC proc, LPARAM data, uint32 flags, draw2d::brush* brush) override;
  int32 enum_objects(int32 type, GOBJENUMPROC proc, LPARAM data) override;
  void enum_fonts(string_array<>& names, string_array<>& work, array<draw2d::font::e_cs>& character_sets) override;
  bool get_color_adjustment(COLORADJUSTMENT& adjustment) override;
  bool set_color_adjustment(const COLORADJUSTMENT& adjustment) override;
  bool modify_world_transform(const XFORM& transform, uint32 mode) override;
  bool text_hook_a(uint32 a, uint32 b, uint32 c, uint32 d) override;
  bool path_hook_b(uint32 a) override;
  // The device context with the current font, text colour and a transparent background
  // selected for GDI's text calls; null without one.
  HDC text_dc();

  // ---- colours, transform and mapping ----
  uint32 get_dc_brush_color() override;
  uint32 set_dc_brush_color(uint32 color) override;
  uint32 get_dc_pen_color() override;
  uint32 set_dc_pen_color(uint32 color) override;
  bool set_world_transform(const XFORM& transform) override;
  bool get_world_transform(XFORM& transform) override;
  int32 get_map_mode() override;
  int32 set_map_mode(int32 mode) override;
  point get_viewport_org() override;
  point set_viewport_org(int32 x, int32 y) override;
  using draw2d::graphics::set_viewport_org;
  // Ignores the extent and reports 0 by 0, as the window counterpart does; get_viewport_ext still
  // reads the real extent from m_hdc.
  size set_viewport_ext(int32, int32) override { return size(0, 0); }
  point get_window_org() override;
  point set_window_org(int32 x, int32 y) override;
  // dp_to_himetric switches m_hdc to MM_HIMETRIC just for this call, so the conversion has to
  // follow the mapping the context has at that moment. A cached scale would break that caller.
  void dp_to_lp(::size& s) override;
  // Used by himetric_to_dp under the same temporary map mode, so it too must read the live mapping
  // of m_hdc.
  void lp_to_dp(::size& s) override;

  // ---- clipping ----
  int32 get_clip_box(rect& box) override;
  using draw2d::graphics::get_clip_box;
  int32 select_clip_region(draw2d::region* region, int32 mode) override;
  int32 select_clip_region(draw2d::region* region) override;
  // Excludes nothing and answers zero, the value of GDI's region error; the rectangle stays open
  // to drawing.
  int32 exclude_clip_rect(const rect&) override { return 0; }
  int32 intersect_clip_rect(const rect& r) override;
  using draw2d::graphics::intersect_clip_rect;

  // ---- lines and shapes ----
  bool draw_line(float x1, float y1, float x2, float y2, draw2d::pen* pen) override;
  bool draw_line(int32 x1, int32 y1, int32 x2, int32 y2, draw2d::pen* pen) override;
  using draw2d::graphics::draw_line;
  bool draw_rect(const rect& r, draw2d::pen* pen) override;
  using draw2d::graphics::draw_rect;
  point get_current_position() override;
  bool line_to(double x, double y) override;
  bool line_to(int32 x, int32 y) override;
  using draw2d::graphics::line_to;
  bool draw_arc(double x, double y, double width, double height, double start, double sweep) override;
  bool draw_arc(int32 x, int32 y, int32 width, int32 height, double start, double sweep) override;
  using draw2d::graphics::draw_arc;
  bool arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) override;
  bool arc(int32 x1, int32 y1, int32 x2, int32 y2, int32 x3, int32 y3, int32 x4, int32 y4) override;
  bool polyline(const point* points, int32 count) override;
  bool poly_bezier(const point* points, int32 count) override;
  void fill_rect(const rect& r, draw2d::brush* brush) override;
  bool draw_icon(int32 x, int32 y, visual::icon* icon, int32 cx, int32 cy, int32 step, HBRUSH brush, uint32 flags) override;
  bool draw_ellipse(const rectd& r) override;
  bool draw_ellipse(const rect& r) override;
  using draw2d::graphics::draw_ellipse;
  bool fill_ellipse(const rectd& r) override;
  bool fill_ellipse(const rect& r) override;
  using draw2d::graphics::fill_ellipse;
  bool fill_polygon(const point* points, int32 count) override;
  bool fill_polygon(const pointd* points, int32 count) override;
  bool draw_polygon(const pointd* points, int32 count) override;
  bool draw_polygon(const point* points, int32 count) override;
  bool polygon(const pointd* points, int32 count) override;
  bool polygon(const point* points, int32 count) override;
  bool rectangle(int32 left, int32 top, int32 right, int32 bottom) override;
  using draw2d::graphics::rectangle;
  bool draw_rectangle(int32 left, int32 top, int32 right, int32 bottom) override;
  bool fill_rectangle(int32 left, int32 top, int32 right, int32 bottom) override;

  // ---- transfers ----
  bool bit_blt_raw(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src, uint32 rop) override;
  bool stretch_blt_raw(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src, int32 cx_src,
                       int32 cy_src, uint32 rop) override;
  bool alpha_blend_raw(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src, int32 cx_src,
                       int32 cy_src, double opacity) override;
  bool plg_blt(const point* points, draw2d::graphics* source, int32 x_src, int32 y_src, int32 width, int32 height,
               draw2d::bitmap* mask, int32 x_mask, int32 y_mask) override;
  uint32 get_pixel(int32 x, int32 y) override;
  uint32 set_pixel(int32 x, int32 y, uint32 color) override;

  // ---- text ----
  bool text_out_raw(double x, double y, const char* text, int32 count) override;
  int32 draw_text(const string& text, const rectd& box, int32 format) override;
  using draw2d::graphics::draw_text;
  sized get_text_extent(const char* text, int32 count) override;
  sized get_text_extent(const char* text, int32 count, int32 upto) override;
  bool get_text_extent(sized& out, const string& text) override;
  using draw2d::graphics::get_text_extent;
  bool get_text_offset(sized& out, const char* text, int32 count, int32 upto) override;
  int32 get_character_positions(std::vector<::size>& positions, const string& text, int32 first, int32 count) override;
  bool get_text_metrics(draw2d::text_metric& metrics) override;
  int32 get_text_face(string& face) override;

  // ---- printing ----
  int32 start_doc(const DOCINFOA& info) override;
  using draw2d::graphics::start_doc;
  int32 start_page() override;
  int32 end_page() override;
  int32 abort_doc() override;
  int32 end_doc() override;
  bool play_metafile(HMETAFILE metafile) override;
  // One record of a metafile walk; raises not_implemented for what it cannot play.
  void play_metafile_record(HANDLETABLE* table, const METARECORD* record, int objects);
  // Static because GDI calls it as a plain function with this exact parameter list and has no
  // object to pass. The last argument is the slot through which caller state can reach it.
  static int metafile_record_proc(HDC dc, HANDLETABLE* table, METARECORD* record, int objects, LPARAM data);

  // ---- paths ----
  bool abort_path() override;
  bool begin_path() override;
  bool close_figure() override;
  bool end_path() override;
  bool fill_path() override;
  bool flatten_path() override;
  bool stroke_and_fill_path() override;
  bool stroke_path() override;
  bool widen_path() override;
  bool draw_path(draw2d::path* path) override;
  bool draw_path(draw2d::path* path, draw2d::pen* pen) override;
  bool fill_path(draw2d::path* path) override;
  bool fill_path(draw2d::path* path, draw2d::brush* brush) override;

  // ---- fills and frames ----
  void fill_solid_rect(int32 x, int32 y, int32 cx, int32 cy, uint32 color) override;
  void fill_solid_rect(double x, double y, double cx, double cy, uint32 color) override;
  using draw2d::graphics::fill_solid_rect;
  void draw_3d_rect(int32 x, int32 y, int32 cx, int32 cy, uint32 top_left, uint32 bottom_right) override;
  using draw2d::graphics::draw_3d_rect;

  // The current pen, brush or font, made when none is selected.
  GpPen* resolve_pen();
  // The current pen's and brush's colours as the DC pen and brush colours GDI draws with.
  void select_gdi_colors(HDC dc);
  // Declared here and defined in the source file that uses it. Being nested, it can reach the
  // device's handles and current position without friend declarations.
  struct gdi_output;
  // select_gdi_colors calls this and resolve_pen before it reads the selected objects, so GDI
  // shapes have colours even when the caller never selected a brush.
  GpBrush* resolve_brush();
  GpFont* resolve_font();

  // The process's count of threaded pixel blends; every hundredth writes a debug line.
  static int32 s_threaded_blends;

  // The copy constructor is written by hand, so a field added to this group is not copied unless
  // that constructor names it; otherwise a copy starts with the initialiser given here.
  GpMatrix* m_transform = nullptr;
  // Target of the region fills and the source of borrowed device contexts. When it is null,
  // fill_region answers false and gdi_output has nothing to borrow from.
  GpGraphics* m_gdiplus = nullptr;
  GpPath* m_open_path = nullptr;
  GpPath* m_closed_path = nullptr;
  // The device's own GDI context, or null when it has none. The attribute calls use this field as
  // it stands and never borrow a context in its place.
  HDC m_hdc = nullptr;
  HDC m_borrowed_hdc = nullptr;
  // The GDI font made from the current font, and the description it was made from.
  HFONT m_gdi_font = nullptr;
  LOGFONTW m_gdi_font_logical{};
  bool m_owns_hdc = false;
  // Holds a GDI+ status, where zero is Ok. fill_region writes it just when it reaches the native
  // call, so after an early false it still shows the result of an earlier operation.
  int32 m_last_status = 0;

private:
  bool prepare_solid_fill(uint32 color);
  int pixel_copy(int32 x, int32 y, int32 cx, int32 cy, graphics* s, int32 x_src, int32 y_src, int32 opacity);
  void delete_native();
  void drop_gdi_font();
  void make_native_tail();
  bool pixel_path_allowed(draw2d::graphics* source) const;
  // The destination block cut to this context's rectangular clip, in device pixels; false when
  // the clip is not one rectangle (the pixel path then steps aside).
  bool clip_to_device(int32& x, int32& y, int32& cx, int32& cy, int32& x_src, int32& y_src);
  void count_threaded_blend(int32 cx, int32 cy);
};

}  // namespace draw2d_gdiplus
