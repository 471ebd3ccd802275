// draw2d::graphics: the abstract drawing device. A back end implements what needs the platform;
// the base forwards overload forms to one form per family and lays out text itself.
#pragma once

#include <vector>

#include "containers/array.h"
#include "containers/smart_pointer.h"
#include "containers/string_array.h"
#include "draw2d/font.h"
#include "object_model/object.h"
#include "platform/gdi/gdi.h"
#include "text/string.h"
#include "values/rect.h"

namespace visual {
class icon;
}

namespace draw2d {

class bitmap;
class brush;
class dib;
// The forward declarations suffice for pointers and for smart pointer members, but enum_fonts
// names the nested type font::e_cs, which only the full class can supply. That is why
// draw2d/font.h is included as well; dropping that include breaks this header.
class font;
// With this name in the namespace, a plain object here means draw2d::object. The root class
// therefore has to be written ::object, both as the base of graphics and in solid_pen_sp.
class object;
class palette;
class path;
class pen;
class region;
class svg_image;

// The font metrics the base's text layout reads (the platform's TEXTMETRIC fields).
struct text_metric {
  // In the platform's metrics the height is the ascent plus the descent: 13 above the baseline and
  // 3 below give 16. All fields start at zero, so metrics that were never filled describe a line
  // without height.
  int32 tmHeight = 0;
  int32 tmAscent = 0;
  int32 tmDescent = 0;
  int32 tmInternalLeading = 0;
  // This gap lies outside tmHeight, while the internal leading lies inside it. With a height of 16
  // and an external leading of 1, lines set at the font's recommended distance are 17 apart.
  int32 tmExternalLeading = 0;
  int32 tmAveCharWidth = 0;
  int32 tmMaxCharWidth = 0;
  int32 tmWeight = 0;
};

// A new solid pen of width 1 in the colour, made through the owner's factory.
smart_pointer<draw2d::pen> solid_pen_sp(const ::object* owner, uint32 color);

// The base is virtual, so a class that reaches ::object by several virtual paths still has a
// single object part. Two things follow: the most derived class constructs ::object itself, and
// going from an ::object pointer back to graphics needs dynamic_cast, since static_cast does not
// compile across a virtual base.
class graphics : virtual public ::object {
public:
  enum e_alpha_mode : int32 { alpha_mode_set = 0, alpha_mode_blend = 1 };
  enum e_smooth_mode : int32 { smooth_mode_none = 0, smooth_mode_high_speed = 1, smooth_mode_high = 2 };
  // No enumerator has the value 1, so a range check from 0 to 5 is not enough to validate a stored
  // number.
  enum e_text_rendering : int32 { text_rendering_none = 0, text_rendering_anti_alias = 2,
                                  text_rendering_anti_alias_grid_fit = 3, text_rendering_single_bit_per_pixel = 4,
                                  text_rendering_clear_type_grid_fit = 5 };
  // Text layout flags; they equal the platform's draw-text flags.
  static constexpr int32 format_center = 0x1;
  // Left and top alignment have no flag of their own: they are what remains when neither centre
  // nor right, or neither vcenter nor bottom, is set. Flags combine by bitwise or; centring one
  // line both ways is 0x1 | 0x4 | 0x20 = 0x25.
  static constexpr int32 format_right = 0x2;
  // On the platform this flag and the bottom flag work only together with the single-line flag,
  // because the position is computed from the height of one line.
  static constexpr int32 format_vcenter = 0x4;
  static constexpr int32 format_bottom = 0x8;
  static constexpr int32 format_word_break = 0x10;
  static constexpr int32 format_single_line = 0x20;
  static constexpr int32 format_expand_tabs = 0x40;
  // Without this flag the platform's text drawing treats an ampersand as a mark that underlines
  // the next character, and prints two in a row as one. Text that comes from data rather than from
  // a label needs the flag to keep its ampersands.
  static constexpr int32 format_no_prefix = 0x800;
  static constexpr int32 format_end_ellipsis = 0x8000;

  graphics();
  // A device can be copy-constructed but, with the assignment deleted below, never assigned over.
  // The raw pointer members carry no ownership of their own, so any copy that takes them over
  // refers to the same targets as the source.
  graphics(const graphics& source);
  graphics& operator=(const graphics&) = delete;
  // The destructor has no body here, so a source that merely includes this header need not know
  // the complete pen, brush, bitmap and region types in order to release the smart pointer
  // members.
  ~graphics() override;

  void verify() override;
  dump_context& dump(dump_context& context) const override;

  // ---- life cycle, settings and selected objects ----
  virtual bool is_set();
  virtual void* get_os_data();
  virtual void* get_os_data_ex(int32 kind);
  virtual void release_os_data_ex(int32 kind, void* data);
  virtual bool attach(void* os_data);
  virtual void* detach();
  virtual bool is_implemented();
  // Hands out the stored pointer as it is, null until something sets the member, and transfers no
  // ownership. Being virtual, it may be answered differently by a back end, so callers should use
  // it rather than read the member.
  virtual void* get_aux_pointer_a() { return m_aux_pointer_a; }
  virtual void* get_aux_pointer_b() { return m_aux_pointer_b; }
  virtual void set_alpha_mode(e_alpha_mode mode);
  virtual void set_smooth_mode(e_smooth_mode mode);
  virtual void set_text_rendering(e_text_rendering hint);
  virtual bool set_solid_pen(double width, uint32 color);
  virtual bool get_state_flag();
  // The current-object getters return smart pointers, so the caller's copy keeps the object alive
  // even if another one is selected meanwhile. The select methods below return raw pointers, which
  // give no such protection.
  virtual smart_pointer<draw2d::pen> get_current_pen();
  virtual smart_pointer<draw2d::brush> get_current_brush();
  virtual smart_pointer<draw2d::palette> get_current_palette();
  virtual smart_pointer<draw2d::font> get_current_font();
  virtual smart_pointer<draw2d::bitmap> get_current_bitmap();
  virtual bool create_dc(const char* driver, const char* device, const char* output, const void* init);
  virtual bool create_ic(const char* driver, const char* device, const char* output, const void* init);
  virtual bool create_compatible_dc(draw2d::graphics* other);
  virtual bool delete_dc();
  // On the platform the result is the depth of the saved state, with 0 for failure, and it is the
  // value to hand to restore_dc. After saves that returned 1, 2 and 3, restoring 1 also discards 2
  // and 3; a negative argument counts back from the latest, so -1 undoes the last save.
  virtual int32 save_dc();
  virtual bool restore_dc(int32 state);
  virtual int32 get_device_caps(int32 index);
  virtual point get_brush_org();
  virtual point set_brush_org(int32 x, int32 y);
  virtual point set_brush_org(point p);
  virtual bool select_solid_brush(uint32 color);
  // The platform's selection returns the object that was selected before. Code that selects a
  // temporary object must keep that result and select it again before the temporary one is
  // destroyed, because a handle still selected in a device context cannot be deleted properly.
  virtual void* select_object(draw2d::object* object);
  virtual draw2d::bitmap* select_bitmap(draw2d::bitmap* bitmap);
  virtual draw2d::font* select_font(draw2d::font* font);
  virtual draw2d::brush* select_brush(draw2d::brush* brush);
  virtual draw2d::pen* select_pen(draw2d::pen* pen);
  virtual uint32 get_nearest_color(uint32 color);
  virtual draw2d::palette* select_palette(draw2d::palette* palette, bool force_background);
  virtual int32 get_poly_fill_mode();
  virtual int32 get_rop2();
  virtual int32 get_stretch_blt_mode();
  virtual double get_dpi();
  virtual int32 set_poly_fill_mode(int32 mode);
  virtual int32 set_rop2(int32 mode);
  virtual int32 set_stretch_blt_mode(int32 mode);
  virtual int32 set_interpolation_mode(int32 mode);
  virtual bool flush();
  virtual bool sync();
  virtual bool has_pixel_access();

  // ---- device colours, world transform and mapping ----
  virtual uint32 get_dc_brush_color();
  virtual uint32 set_dc_brush_color(uint32 color);
  virtual uint32 get_dc_pen_color();
  virtual uint32 set_dc_pen_color(uint32 color);
  // A point maps to x' = x * eM11 + y * eM21 + eDx and y' = x * eM12 + y * eM22 + eDy. With both
  // scales 2, no shear and eDx 10, the point (3, 4) lands on (16, 8). A platform device context
  // accepts this only in the advanced mode, so set_graphics_mode has to come first.
  virtual bool set_world_transform(const XFORM& transform);
  virtual bool get_world_transform(XFORM& transform);
  virtual int32 get_map_mode();
  virtual int32 set_map_mode(int32 mode);
  virtual point get_viewport_org();
  virtual point set_viewport_org(point p);
  virtual point set_viewport_org(int32 x, int32 y);
  virtual point offset_viewport_org(int32 dx, int32 dy);
  // On the platform, extents count only in the isotropic and anisotropic mapping modes; the fixed
  // modes ignore them. In the isotropic mode the window extent must be set before the viewport
  // extent, since the latter is adjusted to keep both axes at the same scale.
  virtual size set_viewport_ext(int32 cx, int32 cy);
  virtual point get_window_org();
  // The window origin is subtracted and the viewport origin added: with equal extents, window
  // origin 100 and viewport origin 20, the logical x 130 becomes 130 - 100 + 20 = 50. Moving the
  // window origin right therefore moves the picture left.
  virtual point set_window_org(int32 x, int32 y);
  // Converts in place, so a second call on the same variable scales it twice. The argument is an
  // extent, not a position, so the window and viewport origins have no part in it, only the scale.
  virtual void dp_to_lp(::size& s);
  virtual void lp_to_dp(::size& s);

  // ---- regions and clipping ----
  virtual int32 get_clip_box(rect64& box);
  // The box comes back through the argument, and the result is the platform's kind of region: 0
  // for an error, 1 for empty, 2 for a single rectangle, 3 for a complex shape. A nonzero result
  // can thus still mean that nothing is visible.
  virtual int32 get_clip_box(rect& box);
  virtual int32 select_clip_region(draw2d::region* region, int32 mode);
  virtual int32 select_clip_region(draw2d::region* region);
  virtual int32 exclude_clip_rect(const rect& r);
  // The rectangle form is the one a back end implements.
  virtual int32 intersect_clip_rect(const rect& r);
  // A back end that overrides the rectangle form hides this overload for calls made through its
  // own type, unless it adds a using-declaration. Calls through graphics still find both. The same
  // holds for the other overload families in this class.
  virtual int32 intersect_clip_rect(int32 left, int32 top, int32 right, int32 bottom);
  virtual bool draw_error_line(int32 x1, int32 y, int32 x2, bool smooth);

  // ---- current position and lines ----
  // The pen forms with doubles are the ones a back end implements.
  virtual bool draw_line(float x1, float y1, float x2, float y2, draw2d::pen* pen);
  // Coordinates should be all float or all int32. A mixture, or plain doubles, matches neither set
  // better than the other and the call does not compile as ambiguous.
  virtual bool draw_line(float x1, float y1, float x2, float y2);
  virtual bool draw_line(int32 x1, int32 y1, int32 x2, int32 y2, draw2d::pen* pen);
  virtual bool draw_line(int32 x1, int32 y1, int32 x2, int32 y2);
  virtual bool draw_rect(const rect& r, draw2d::pen* pen);
  virtual bool draw_rect(int32 left, int32 top, int32 right, int32 bottom);
  virtual point get_current_position();
  virtual point move_to(int32 x, int32 y);
  virtual pointd move_to(double x, double y);
  virtual point move_to(point p);
  // In the platform's line drawing the end point itself is not painted, but it becomes the current
  // position. From (0, 0) to (5, 0) the pixels 0 to 4 are drawn with a thin pen, and the next
  // line_to starts at pixel 5, so joined segments do not paint a corner twice.
  virtual bool line_to(int32 x, int32 y);
  // The double form is the one a back end implements.
  virtual bool line_to(double x, double y);
  virtual bool line_to(point p);
  virtual bool draw_arc(const rectd& r, double start, double sweep);
  // The third and fourth values are a width and a height here, whereas arc takes the right and
  // bottom edges in the same places. Starting 10, 10, 30, 20, this form covers a box that ends at
  // (40, 30), while arc's box ends at (30, 20).
  virtual bool draw_arc(double x, double y, double width, double height, double start, double sweep);
  virtual bool draw_arc(const rectd& r, pointd start, pointd end);
  // The last two points only give directions from the centre of the box; the arc begins and ends
  // where those rays cross the ellipse, so the points need not lie on the curve. On the platform
  // equal rays give the whole ellipse.
  virtual bool arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);
  virtual bool draw_arc(const rect& r, double start, double sweep);
  virtual bool draw_arc(int32 x, int32 y, int32 width, int32 height, double start, double sweep);
  virtual bool arc(int32 x1, int32 y1, int32 x2, int32 y2, int32 x3, int32 y3, int32 x4, int32 y4);
  virtual bool polyline(const point* points, int32 count);
  // The platform expects one start point plus three points for each curve, so valid counts are 4,
  // 7, 10 and so on. Each curve begins at the end point of the one before. The current position is
  // neither used nor moved, unlike with poly_bezier_to.
  virtual bool poly_bezier(const point* points, int32 count);

  // ---- rectangles and shapes ----
  virtual void fill_rect(const rect& r, draw2d::brush* brush);
  virtual bool draw_icon(int32 x, int32 y, visual::icon* icon, int32 cx, int32 cy, int32 step, HBRUSH brush, uint32 flags);
  virtual bool ellipse(const rectd& r);
  virtual bool ellipse(double left, double top, double right, double bottom);
  virtual bool ellipse(const rect& r);
  virtual bool ellipse(int32 left, int32 top, int32 right, int32 bottom);
  // The rectd form is the one a back end implements.
  virtual bool draw_ellipse(const rectd& r);
  virtual bool draw_ellipse(double left, double top, double right, double bottom);
  virtual bool draw_ellipse(const rect& r);
  virtual bool draw_ellipse(int32 left, int32 top, int32 right, int32 bottom);
  virtual bool fill_ellipse(const rectd& r);
  virtual bool fill_ellipse(double left, double top, double right, double bottom);
  virtual bool fill_ellipse(const rect& r);
  virtual bool fill_ellipse(int32 left, int32 top, int32 right, int32 bottom);
  virtual bool fill_polygon(const point* points, int32 count);
  virtual bool fill_polygon(const pointd* points, int32 count);
  virtual bool draw_polygon(const pointd* points, int32 count);
  virtual bool draw_polygon(const point* points, int32 count);
  virtual bool polygon(const pointd* points, int32 count);
  virtual bool polygon(const point* points, int32 count);
  virtual bool rectangle(const rect& r);
  virtual bool rectangle(int32 left, int32 top, int32 right, int32 bottom);
  virtual bool draw_rectangle(int32 left, int32 top, int32 right, int32 bottom);
  virtual bool fill_rectangle(int32 left, int32 top, int32 right, int32 bottom);

  // ---- block transfers and blends ----
  virtual bool draw(int32 cx, int32 cy, draw2d::graphics* source, uint32 rop);
  virtual bool draw(int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src, uint32 rop);
  // The fullest form of the family: target corner, extent, source device, source corner, raster
  // operation. The shorter overloads leave out corners, and their leading pair is the extent cx,
  // cy rather than a position, so adding a position means inserting it in front.
  virtual bool draw(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src, uint32 rop);
  virtual bool bit_blt(const rect& r, draw2d::graphics* source, int32 x_src, int32 y_src, uint32 rop);
  virtual bool bit_blt(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src, uint32 rop);
  virtual bool bit_blt_raw(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src, uint32 rop);
  virtual bool bit_blt_alpha_mask(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src,
                                  uint32 rop);
  // With separate source and target extents the picture is scaled. On the platform an extent may
  // be negative, and when the signs of the two differ on an axis the picture is mirrored along it.
  virtual bool stretch_blt(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src,
                           int32 cx_src, int32 cy_src, uint32 rop);
  virtual bool stretch_blt_raw(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src,
                               int32 cx_src, int32 cy_src, uint32 rop);
  virtual bool stretch_blt_alpha_mask(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src,
                                      int32 y_src, int32 cx_src, int32 cy_src, uint32 rop);
  // The platform answers 0xFFFFFFFF for a point outside the clipping region, so that value must be
  // ruled out before the result is split into colour parts.
  virtual uint32 get_pixel(int32 x, int32 y);
  virtual uint32 set_pixel(int32 x, int32 y, uint32 color);
  // The three points are where the source's upper-left, upper-right and lower-left corners go; the
  // fourth follows as the second plus the third minus the first. With (0, 0), (10, 2) and (3, 8)
  // the last corner falls on (13, 10). The array must hold three points, and no count is passed to
  // check it.
  virtual bool plg_blt(const point* points, draw2d::graphics* source, int32 x_src, int32 y_src, int32 width, int32 height,
                       draw2d::bitmap* mask, int32 x_mask, int32 y_mask);
  virtual bool alpha_blend(int32 cx, int32 cy, draw2d::graphics* source, double opacity);
  virtual bool alpha_blend(int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src, double opacity);
  virtual bool alpha_blend(const rect& r, draw2d::graphics* source, double opacity);
  virtual bool alpha_blend(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, double opacity);
  virtual bool alpha_blend(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src,
                           double opacity);
  virtual bool alpha_blend(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src,
                           int32 cx_src, int32 cy_src, double opacity);
  virtual bool alpha_blend_raw(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src,
                               int32 cx_src, int32 cy_src, double opacity);
  virtual bool alpha_blend_alpha_mask(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src,
                                      int32 y_src, int32 cx_src, int32 cy_src, double opacity);

  // ---- text ----
  virtual bool text_out(double x, double y, const string& text);
  // The count is in char units, that is bytes, so a character encoded in several bytes counts
  // several times. A count that ends inside such a character cuts it apart.
  virtual bool text_out(double x, double y, const char* text, int32 count);
  virtual bool text_out(int32 x, int32 y, const string& text);
  virtual bool text_out(int32 x, int32 y, const char* text, int32 count);
  virtual bool text_out_raw(double x, double y, const char* text, int32 count);
  virtual bool text_out_alpha_mask(double x, double y, const char* text, int32 count);
  virtual int32 draw_text(const string& text, const rectd& box, int32 format);
  // The box is passed as const, so unlike the platform's call this one cannot report a measured
  // rectangle through it. Use the get_text_extent family to measure before drawing.
  virtual int32 draw_text(const char* text, int32 count, const rectd& box, int32 format);
  virtual int32 draw_text(const string& text, const rect& box, int32 format);
  virtual int32 draw_text(const char* text, int32 count, const rect& box, int32 format);
  virtual int32 get_character_positions(std::vector<::size>& positions, const string& text, int32 first, int32 count);
  virtual bool get_text_extent(sized& out, const string& text);
  virtual bool get_text_extent(sized& out, const char* text, int32 count);
  // The full count is passed besides the byte limit, so an implementation can see the characters
  // after the limit, which matters where neighbouring glyphs affect each other.
  virtual bool get_text_extent(sized& out, const char* text, int32 count, int32 upto);
  // Where the character at byte `upto` begins, and the line's height.
  virtual bool get_text_offset(sized& out, const char* text, int32 count, int32 upto);
  virtual sized get_text_extent(const string& text);
  // The form a back end implements.
  virtual sized get_text_extent(const char* text, int32 count);
  // The forms that return the extent have no separate sign of failure; a caller who must tell an
  // error from an empty text needs the forms with a bool result.
  virtual sized get_text_extent(const char* text, int32 count, int32 upto);
  virtual bool get_text_metrics(text_metric& metrics);
  virtual int32 get_text_face(string& face);
  // On the platform a null buffer with size 0 returns the number of bytes needed, so the usual use
  // is two calls with the same character, format and matrix. Failure is 0xFFFFFFFF, which must be
  // checked before it is used as an allocation size.
  virtual uint32 get_glyph_outline(uint32 character, uint32 format, void* metrics, uint32 buffer_size, void* buffer,
                                   const void* matrix);

  // ---- printing ----
  virtual int32 start_doc(const DOCINFOA& info);
  // A print job runs in a fixed order: start_doc, then start_page and end_page around each page,
  // then end_doc, or abort_doc to discard the job. The platform reports errors as zero or negative
  // results, so success means greater than zero.
  virtual int32 start_doc(const char* name);
  virtual int32 start_page();
  virtual int32 end_page();
  virtual int32 abort_doc();
  virtual int32 end_doc();
  virtual bool play_metafile(HMETAFILE metafile);

  // ---- paths ----
  virtual bool abort_path();
  // Drawing between this call and end_path is collected instead of painted. Only after end_path
  // can the device's path be filled, stroked, flattened, widened or made a clipping region.
  virtual bool begin_path();
  virtual bool close_figure();
  virtual bool end_path();
  virtual bool fill_path();
  virtual bool flatten_path();
  // On the platform, both filling and stroking use up the device's path. Calling fill_path and
  // then stroke_path would leave nothing for the second, so an outline with an interior needs this
  // single call.
  virtual bool stroke_and_fill_path();
  virtual bool stroke_path();
  virtual bool widen_path();
  virtual bool draw_path(draw2d::path* path);
  virtual bool draw_path(draw2d::path* path, draw2d::pen* pen);
  virtual bool fill_path(draw2d::path* path);
  virtual bool fill_path(draw2d::path* path, draw2d::brush* brush);
  // Inside the class the plain name path now means this method, which is why the parameters here
  // spell the type as draw2d::path.
  virtual bool path(draw2d::path* path);

  // ---- solid fills, frames, the current font and native device contexts ----
  // The int form is the one a back end implements.
  virtual void fill_solid_rect(int32 x, int32 y, int32 cx, int32 cy, uint32 color);
  // The four numbers are a corner and an extent, not two corners. As with the other families that
  // have integer and floating forms, mixing int32 and double arguments makes the call ambiguous.
  virtual void fill_solid_rect(double x, double y, double cx, double cy, uint32 color);
  virtual void fill_solid_rect(const rect& r, uint32 color);
  virtual void fill_solid_rect(const rect64& r, uint32 color);
  virtual void draw_3d_rect(int32 x, int32 y, int32 cx, int32 cy, uint32 top_left, uint32 bottom_right);
  virtual void draw_3d_rect(const rect& r, uint32 top_left, uint32 bottom_right);
  virtual bool set_font(draw2d::font* font);
  // The default for emphasis is taken from the static type of the caller's pointer, not from the
  // override that runs. An override should repeat the same null default, or the call would mean
  // different things through the base and through the back end.
  virtual int32 draw_text_ellipsis(const string& text, const rect& box, int32 flags, draw2d::font* emphasis = nullptr);
  virtual int32 draw_text_ellipsis(const char* text, int32 count, const rect& box, int32 flags, draw2d::font* emphasis);
  virtual bool attach_hdc(HDC dc);
  virtual HDC detach_hdc();
  virtual bool set_hdc(HDC dc);
  virtual HDC release_hdc();
  virtual bool set_text_color(uint32 color);

  // ---- font enumeration and vector helpers ----
  virtual float distance_to_segment_squared(float px, float py, float ax, float ay, float bx, float by);
  virtual void draw_bezier_flattened(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                     float tolerance, int32 level);
  virtual bool draw_bezier_path(const float* points, int32 count, bool closed, float tolerance, uint32 color);
  // The count is unsigned here but signed in draw_bezier_path, so a negative number passed by
  // mistake becomes a very large one instead of failing a test for less than one.
  virtual bool draw_bezier_polyline(const float* points, uint32 count);
  virtual bool draw_svg(const string& svg, int32 x, int32 y, int32 cx, int32 cy);

  // ---- further device-context operations ----
  // Hooks whose purpose lies outside the drawing library: fixed answers.
  virtual bool device_hook_a(uint32 a, uint32 b, uint32 c, uint32 d);
  virtual void device_hook_c(uint32, uint32, uint32) {}
  virtual void device_hook_d(uint32) {}
  virtual void device_hook_e() {}
  // Reports success without doing anything, so a caller cannot tell from the result whether a back
  // end has overridden it.
  virtual bool device_hook_f() { return true; }
  virtual void* query_hook_a();
  virtual void* query_hook_b(uint32 value);
  virtual void* select_stock_object(int32 index);
  virtual uint32 set_bounds_rect(const rect* bounds, uint32 flags);
  virtual uint32 get_bounds_rect(rect& bounds, uint32 flags);
  virtual bool reset_dc(const DEVMODEA* mode);
  virtual uint32 realize_palette();
  virtual void update_colors();
  // On the platform the mode cannot be set back to compatible while a world transform other than
  // the identity is in force; reset the transform first.
  virtual int32 set_graphics_mode(int32 mode);
  virtual int32 get_graphics_mode();
  virtual size get_viewport_ext();
  virtual size set_viewport_ext(::size s);
  // Each extent is multiplied first and then divided, which keeps precision in integers: 50 scaled
  // by 2 over 3 is 100 / 3 = 33, whereas dividing first would give 32. Neither denominator may be
  // zero.
  virtual size scale_viewport_ext(int32 x_num, int32 x_den, int32 y_num, int32 y_den);
  virtual size get_window_ext();
  virtual size set_window_ext(int32 cx, int32 cy);
  virtual size set_window_ext(::size s);
  virtual size scale_window_ext(int32 x_num, int32 x_den, int32 y_num, int32 y_den);
  virtual point offset_window_org(int32 dx, int32 dy);
  // A himetric unit is a hundredth of a millimetre, so an inch has 2540 of them. At 96 dots per
  // inch, 48 device units are half an inch and become 1270. The value is replaced in place.
  virtual void dp_to_himetric(::size& s);
  virtual void himetric_to_dp(::size& s);
  virtual void lp_to_himetric(::size& s);
  virtual void himetric_to_lp(::size& s);
  virtual bool pt_visible(int32 x, int32 y);
  virtual bool pt_visible(point p);
  virtual bool rect_visible(const rect& r);
  virtual int32 offset_clip_region(int32 dx, int32 dy);
  virtual bool fill_region(draw2d::region* region, draw2d::brush* brush);
  virtual bool frame_region(draw2d::region* region, draw2d::brush* brush, int32 width, int32 height);
  virtual bool invert_region(draw2d::region* region);
  virtual bool paint_region(draw2d::region* region);
  virtual int32 get_arc_direction();
  virtual int32 set_arc_direction(int32 direction);
  // On the platform angles are degrees, counted counterclockwise from the positive x axis, and a
  // line is first drawn from the current position to the start of the arc. With centre (100, 100),
  // radius 50, start 0 and sweep 90, the arc runs from (150, 100) to (100, 50), as y grows
  // downwards.
  virtual bool angle_arc(int32 x, int32 y, int32 radius, float start, float sweep);
  virtual bool arc_to(const rect& r, point from, point to);
  virtual bool arc_to(int32 left, int32 top, int32 right, int32 bottom, int32 x1, int32 y1, int32 x2, int32 y2);
  virtual bool poly_draw(const point* points, const BYTE* types, int32 count);
  virtual bool polyline_to(const point* points, int32 count);
  // The last argument is the number of lines, not of points; the points lie one line after
  // another. With counts 3 and 2 and a final argument of 2, points 0 to 2 form the first line and
  // 3 to 4 the second, so the array must hold the sum of the counts.
  virtual bool poly_polyline(const point* points, const uint32* counts, int32 count);
  virtual bool poly_bezier_to(const point* points, int32 count);
  virtual bool poly_polygon(const point* points, const int32* counts, int32 count);
  virtual bool frame_rect(const rect& r, draw2d::brush* brush);
  virtual bool draw_icon_handle(int32 x, int32 y, HICON icon);
  virtual bool draw_icon_handle(point p, HICON icon);
  virtual bool invert_rect(const rect& r);
  // The platform draws this frame by exclusive or, so a second call with the same rectangle
  // removes it. Each drawing must be paired with exactly one erasing call, made before the
  // rectangle changes.
  virtual bool draw_focus_rect(const rect& r);
  virtual bool chord(int32 x1, int32 y1, int32 x2, int32 y2, int32 x3, int32 y3, int32 x4, int32 y4);
  virtual bool chord(const rect& r, point from, point to);
  virtual bool pie(int32 x1, int32 y1, int32 x2, int32 y2, int32 x3, int32 y3, int32 x4, int32 y4);
  virtual bool pie(const rect& r, point from, point to);
  // The last two values are the full width and height of the corner ellipse on the platform, not a
  // point or a radius: corners of radius 8 need 16 and 16.
  virtual bool round_rect(int32 x1, int32 y1, int32 x2, int32 y2, int32 x3, int32 y3);
  virtual bool round_rect(const rect& r, point corner);
  virtual bool pat_blt(int32 x, int32 y, int32 cx, int32 cy, uint32 rop);
  virtual bool mask_blt(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src,
                        draw2d::bitmap* mask, int32 x_mask, int32 y_mask, uint32 rop);
  // The mode decides how the untyped mesh is read: pairs of vertex indexes for rectangles, triples
  // for triangles. The mesh count is the number of such shapes, and the compiler cannot check that
  // the pointer and the mode agree.
  virtual bool gradient_fill(const void* vertices, uint32 vertex_count, const void* mesh, uint32 mesh_count, uint32 mode);
  virtual bool transparent_blt(int32 x, int32 y, int32 cx, int32 cy, draw2d::graphics* source, int32 x_src, int32 y_src,
                               int32 cx_src, int32 cy_src, uint32 transparent);
  // The colour is the border at which the fill stops, not the colour painted, which comes from the
  // current brush. ext_flood_fill can instead spread over an area of the given colour, depending
  // on its type argument.
  virtual bool flood_fill(int32 x, int32 y, uint32 color);
  virtual bool ext_flood_fill(int32 x, int32 y, uint32 color, uint32 type);
  virtual bool set_pixel_v(int32 x, int32 y, uint32 color);
  virtual bool set_pixel_v(point p, uint32 color);
  virtual int32 escape(int32 escape, int32 count, const char* in, void* out);
  virtual int32 ext_escape(int32 escape, int32 in_size, const char* in, int32 out_size, char* out);
  virtual int32 draw_escape(int32 escape, int32 in_size, const char* in);
  virtual bool add_metafile_comment(uint32 size, const BYTE* data);
  virtual int32 set_abort_proc(ABORTPROC proc);
  virtual float get_miter_limit();
  virtual bool set_miter_limit(float limit);
  // Called with a count of 0, the platform returns the number of points in the path, so both
  // arrays can be sized before the real call; -1 means failure. Points and types run in parallel
  // and need the same length.
  virtual int32 get_path(point* points, BYTE* types, int32 count);
  virtual bool select_clip_path(int32 mode);
  virtual uint32 get_text_align();
  virtual uint32 set_text_align(uint32 flags);
  virtual int32 get_text_character_extra();
  virtual int32 set_text_character_extra(int32 extra);
  // The extra space is the total for the line, shared among the given number of break characters:
  // 12 units over 4 spaces add 3 to each. The setting stays in force, so clear it with zeros once
  // the line is done.
  virtual int32 set_text_justification(int32 extra, int32 count);
  virtual uint32 set_mapper_flags(uint32 flags);
  // Measuring by glyph indices; a null size is an invalid argument.
  virtual bool get_text_extent_ex_point_i(WORD* glyphs, int32 count, int32 max_extent, INT* fit, INT* dx, ::size* s);
  virtual bool get_text_extent_point_i(WORD* glyphs, int32 count, ::size* s);
  // On the platform, a null glyph array means the consecutive range starting at first; otherwise
  // the array supplies the indexes and first is ignored. The output needs room for count entries.
  virtual bool get_char_abc_widths_i(uint32 first, uint32 count, WORD* glyphs, ABC* widths);
  virtual bool get_char_width_i(uint32 first, uint32 count, WORD* glyphs, INT* widths);

  // ---- platform text output and measuring on the device context ----
  virtual bool ext_text_out(int32 x, int32 y, uint32 options, const rect* clip, const string& text, const int32* widths);
  virtual bool ext_text_out(int32 x, int32 y, uint32 options, const rect* clip, const char* text, uint32 count,
                            const int32* widths);
  // On the platform, no stops means a tab every eight average character widths, and a single value
  // repeats: 40 gives stops at 40, 80, 120. They are measured from the tab origin, so a line drawn
  // in several pieces should pass the same origin each time.
  virtual size tabbed_text_out(int32 x, int32 y, const string& text, int32 tab_count, const int32* tabs, int32 tab_origin);
  virtual size tabbed_text_out(int32 x, int32 y, const char* text, int32 count, int32 tab_count, const int32* tabs,
                               int32 tab_origin);
  virtual int32 draw_text_ex(const string& text, const rect& box, int32 format, DRAWTEXTPARAMS* params);
  virtual size get_output_text_extent(const string& text);
  virtual size get_output_text_extent(const char* text, int32 count);
  virtual size get_tabbed_text_extent(const string& text, int32 tab_count, const int32* tabs);
  virtual size get_tabbed_text_extent(const char* text, int32 count, int32 tab_count, const int32* tabs);
  virtual size get_output_tabbed_text_extent(const string& text, int32 tab_count, const int32* tabs);
  virtual size get_output_tabbed_text_extent(const char* text, int32 count, int32 tab_count, const int32* tabs);
  virtual bool gray_string(draw2d::brush* brush, GRAYSTRINGPROC proc, LPARAM data, int32 count, int32 x, int32 y,
                           int32 width, int32 height);
  virtual int32 get_text_face(int32 count, char* face);
  virtual bool get_output_text_metrics(text_metric& metrics);
  virtual bool draw_edge(const rect& r, uint32 edge, uint32 flags);
  virtual bool draw_frame_control(const rect& r, uint32 type, uint32 state);
  virtual bool get_char_width_float(uint32 first, uint32 last, float* widths);
  // The range includes both ends, so the array needs last - first + 1 entries: 26 for 65 to 90.
  // The glyph index variants above take a first value and a count instead.
  virtual bool get_char_width(uint32 first, uint32 last, int32* widths);
  virtual bool get_output_char_width(uint32 first, uint32 last, int32* widths);
  virtual size get_aspect_ratio_filter();
  virtual bool get_char_abc_widths_float(uint32 first, uint32 last, ABCFLOAT* widths);
  // The advance of a character is the sum of its three widths, of which the first and last may be
  // negative where a glyph overhangs: -1, 10 and 1 advance by 10. Measuring ink from the advance
  // alone would clip such glyphs.
  virtual bool get_char_abc_widths(uint32 first, uint32 last, ABC* widths);
  virtual uint32 get_font_data(uint32 table, uint32 offset, void* buffer, uint32 size);
  virtual uint32 get_kerning_pairs(int32 count, KERNINGPAIR* pairs);
  virtual uint32 get_outline_text_metrics(uint32 size, OUTLINETEXTMETRICW* metrics);
  virtual uint32 get_font_language_info();
  virtual uint32 get_character_placement(const string& text, int32 max_extent, GCP_RESULTSW* results, uint32 flags);
  virtual uint32 get_character_placement(const char* text, int32 count, int32 max_extent, GCP_RESULTSW* results,
                                         uint32 flags);
  // The state rendering of a bitmap, an icon, a text or a caller's drawing: with a platform
  // brush or with a drawing brush (the colour of the mono state).
  virtual bool draw_state(point p, ::size s, HBITMAP bitmap, uint32 flags, HBRUSH brush);
  virtual bool draw_state(point p, ::size s, draw2d::bitmap* bitmap, uint32 flags, draw2d::brush* brush);
  virtual bool draw_state(point p, ::size s, HICON icon, uint32 flags, HBRUSH brush);
  // Differs from the overload above only in the brush type, so a bare nullptr for the brush is
  // ambiguous; cast it to the type meant.
  virtual bool draw_state(point p, ::size s, HICON icon, uint32 flags, draw2d::brush* brush);
  virtual bool draw_state(point p, ::size s, const char* text, uint32 flags, bool prefix_text, int32 count, HBRUSH brush);
  virtual bool draw_state(point p, ::size s, const string& text, uint32 flags, bool prefix_text, int32 count,
                          draw2d::brush* brush);
  virtual bool draw_state(point p, ::size s, DRAWSTATEPROC proc, LPARAM data, uint32 flags, HBRUSH brush);
  virtual bool draw_state(point p, ::size s, DRAWSTATEPROC proc, LPARAM data, uint32 flags, draw2d::brush* brush);
  virtual int32 enum_objects(int32 type, GOBJENUMPROC proc, LPARAM data);
  // Fills work with the installed faces, sorts it with the character sets in step and copies it
  // into names (unless they are one array).
  virtual void enum_fonts(string_array<>& names, string_array<>& work, array<draw2d::font::e_cs>& character_sets);
  virtual bool get_color_adjustment(COLORADJUSTMENT& adjustment);
  virtual bool set_color_adjustment(const COLORADJUSTMENT& adjustment);
  // Matrix multiplication is not commutative, so the mode, which says on which side the new
  // transform is multiplied, changes the result: scaling by 2 and then shifting by 10 takes 3 to
  // 16, while shifting first gives 26.
  virtual bool modify_world_transform(const XFORM& transform, uint32 mode);
  // Draws the picture at its own scale with its top-left corner at (x, y), within (cx, cy).
  virtual bool draw_svg_image(const draw2d::svg_image& image, int32 x, int32 y, int32 cx, int32 cy);
  // Hooks whose purpose lies outside the drawing library.
  virtual bool device_hook_b(uint32 a);
  virtual bool ui_hook_a(uint32 a, uint32 b, uint32 c, uint32 d, uint32 e, uint32 f);
  virtual bool text_hook_a(uint32 a, uint32 b, uint32 c, uint32 d);
  virtual bool text_hook_b(uint32 a);
  virtual bool text_hook_c(uint32 a);
  virtual bool path_hook_a(uint32 a);
  virtual bool path_hook_b(uint32 a);

  // ---- helpers of the class ----
  bool round_rect(const rect& r, int32 radius);
  // The helpers in this section are not virtual. A back end cannot replace them through a graphics
  // pointer, and changes their outcome only through the virtual methods they use.
  bool fill_round_rect(const rect& r, draw2d::brush* brush, int32 radius);
  bool fill_round_rect(const rect& r, uint32 color, int32 radius);
  bool draw_round_rect(const rect& r, draw2d::pen* pen, int32 radius);
  bool draw_round_rect(const rect& r, uint32 color, int32 radius, int32 width);
  bool draw_round_bottom_right(const rect& r, draw2d::pen* pen, int32 radius);
  bool draw_round_top_left(const rect& r, draw2d::pen* pen, int32 radius);
  bool draw_round_bottom_right(const rect& r, uint32 color, int32 radius, int32 width);
  bool draw_round_top_left(const rect& r, uint32 color, int32 radius, int32 width);
  void draw_logo(int32 x, int32 y, int32 size, uint32 background, uint32 foreground);
  // The two values after the ring counts take no part.
  void draw_logo_frame(int32 x, int32 y, int32 size, int32 outer, int32 inner, int32 unused_a, int32 unused_b,
                       uint32 outer_color, uint32 inner_color);
  void draw_framed_logo(int32 x, int32 y, int32 size, int32 outer, int32 inner, uint32 background, uint32 foreground,
                        uint32 outer_color, uint32 inner_color);
  void draw_logo_ringed(int32 x, int32 y, int32 size, int32 rings, uint32 background, uint32 foreground,
                        uint32 ring_color);
  bool draw_glyph(const rect& r, int32 kind);

  bool m_flag_a = false;
  void* m_aux_pointer_a = nullptr;
  void* m_aux_pointer_b = nullptr;
  // A raw pointer does not keep the dib alive, unlike the smart pointers below. Whoever sets it
  // must make sure the dib lasts as long as it is set here, or reset it to null.
  draw2d::dib* m_alpha_blend_dib = nullptr;
  point m_alpha_blend_origin;
  int32 m_value_a = 0;
  int32 m_value_b = 0;
  // The smart pointers keep the bitmap, pen, brush, font and region they refer to alive for as
  // long as this device holds them, even after the caller has let go of its own reference.
  smart_pointer<draw2d::bitmap> m_bitmap;
  smart_pointer<draw2d::pen> m_pen;
  smart_pointer<draw2d::brush> m_brush;
  smart_pointer<draw2d::font> m_font;
  smart_pointer<draw2d::region> m_region;
  // Kept in doubles so that a position such as 2.5 survives between calls; the int32 forms that
  // return a point cannot carry the fraction.
  pointd m_current_position;
  e_alpha_mode m_alpha_mode = alpha_mode_set;
  e_smooth_mode m_smooth_mode = smooth_mode_none;
  e_text_rendering m_text_rendering = text_rendering_anti_alias;
  double m_scale = 1.0;
  bool m_state_flag = false;
  bool m_printing = false;
  // The dib this device draws into; null for windows and printers.
  draw2d::dib* m_target_dib = nullptr;

protected:
  // Since it is declared never to return, a method with a result may end in this call without a
  // return statement. The definition must leave by an exception or by ending the program; coming
  // back would be undefined behaviour.
  [[noreturn]] void interface_only() const;
  // The values match the colour-and-width helpers draw_round_rect, draw_round_bottom_right and
  // draw_round_top_left, whose parameters draw_thick_outline repeats with the part added.
  enum class rounded_outline { whole, bottom_right, top_left };
  bool draw_thick_outline(const rect& r, uint32 color, int32 radius, int32 width, rounded_outline part);
  // The square is a non-const reference, so the caller's rectangle may come back changed; pass a
  // copy if the original bounds are still needed afterwards.
  void draw_logo_rings(rect& square, int32 rings, uint32 color);
  // One line of a word-wrapped text: the line, and the rest when more follows.
  bool fit_line(const string& text, const rect& box, string& line, string& rest);
};

}  // namespace draw2d
