// The saver's single application object: the archive with its frame cache and song lists, the
// preference store, one view per monitor, the back buffer and the bitmap section each frame is
// copied into, and the music thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "containers/comparable_array.h"
#include "containers/map.h"
#include "containers/smart_pointer.h"
#include "containers/smart_pointer_array.h"
#include "containers/string_array.h"
#include "platform/user/window.h"
#include "streams/zip/entry_listing.h"
#include "values/rect.h"
#include "values/size.h"
#include "zorth/application.h"
#include "zorth/simple_app.h"

class memory;
class memory_file;
class thread;
namespace draw2d {
class dib;
class graphics;
}  // namespace draw2d
namespace zip {
class InFile;
}  // namespace zip

class preference;
class character;
class view;

// Timer of the saver window: one frame per tick.
constexpr UINT_PTR saver_timer_id = 100;
constexpr UINT saver_timer_period_ms = 23;

class app : virtual public zorth::simple_app {
public:
  using frame_list = smart_pointer_array<draw2d::dib>;
  using folder_frames = map<int, int, frame_list, const frame_list&>;

  app();
  ~app() override;

  // Registers the drawing back end, begins the idle framework thread, reads the archive and the
  // preferences and starts the music when it is on.
  void start();
  // The archive, the song lists and the frame cache, then the preference store.
  void init();
  void open_archive();
  void list_songs();
  void list_frames();
  void load_frame(int number, int frame, const string& path);
  // One frame entry decoded, or null when it cannot be read or decoded. Safe from any thread.
  smart_pointer<draw2d::dib> decode_frame(const string& path);
  // What start-up does in place of list_frames: every folder's frames listed, its list made
  // (as long as its highest frame number says), none decoded yet. A folder decodes when a
  // character first needs it (ensure_frames), the rest in the background once the first frame
  // is shown (load_frames_in_background).
  void index_frames();
  // Decodes folder `number` unless it is decoded already, or waits while another thread does.
  void ensure_frames(int number);
  // Starts the thread that decodes the folders nobody has asked for yet of the characters that
  // are switched on (every folder when there are no preferences); once only.
  void load_frames_in_background();
  // The archive's pages leave the working set (they are read again when something next reads
  // the archive): once every frame is decoded, only a change of song reads it.
  void release_archive_pages();
  // Waits until every folder is decoded (the background thread then has ended).
  void wait_for_frames();
  // Replaces the block's content by the entry's uncompressed bytes; false (and the block
  // emptied) when the entry cannot be opened or read. Safe from any thread.
  bool read_archive_entry(memory& block, const string& path);

  // Builds one view per monitor (or one for a preview window) and the back buffer.
  void on_create(HWND window);
  // The saver window has a new client size (a preview's host was resized): the views are built
  // again for it, and the next tick draws the whole frame at that size.
  void on_size(HWND window);
  // One timer tick: every view one frame on, the back buffer repainted where the picture
  // changed, and those rectangles painted to the window at once (all of it when the back
  // buffer did not hold a whole frame yet, or `whole_frames` is set).
  void on_tick(HWND window);
  // Transfers the update rectangle of the current frame to the paint DC; draws the whole frame
  // first when the back buffer does not hold one for the window's size.
  void on_paint(HDC dc, const RECT& update);
  // Through the drawing context, for `paint_rect` (the context's (0, 0) is its corner): black,
  // then every view one frame on and drawn with its origin and clip.
  void draw(draw2d::graphics* graphics);
  // The same picture of the current frame without moving anything on.
  void draw_frame(draw2d::graphics* graphics);
  // Every view one frame on; what changed goes to `changed_rects`, merged.
  void advance();
  // Repaints `area` (window coordinates) of the back buffer from the views' places.
  void repaint(const ::rect& area);

  void play_music(int position);
  void stop_music();

  // The idle framework thread's body: sleeps while the run flag stays set.
  int32 main() override;
  // The idle thread starts as a plain framework thread: the saver runs none of the
  // application's start-up steps.
  bool pre_run() override { return ::thread::pre_run(); }

  // Asks every music thread to quit and waits for it, then a session a host's framework start
  // began, then ends the idle thread.
  void stop_threads();

  // The frames of a folder for a view size ((0, 0): as decoded); made empty when missing.
  frame_list& frames_of(const ::size& key, int number);

  // Frames are kept cropped to their pixels that are not clear (outside them a frame composes
  // to nothing): the size of the picture a frame of the cache was made as, and where its kept
  // pixels lie in that picture.
  struct frame_geometry {
    ::size whole{0, 0};
    int32 left = 0;
    int32 top = 0;
    // Made by decoding (kept for the application's life), not by scaling for a view.
    bool decoded = false;
  };
  frame_geometry geometry_of(const draw2d::dib* frame);
  // A frame on its way into the cache: its pixels that are not clear, cropped out of it (the
  // frame itself when nothing around them is clear), with its geometry recorded. Safe from any
  // thread.
  smart_pointer<draw2d::dib> keep_frame(const smart_pointer<draw2d::dib>& frame, bool decoded = false);
  // A frame of the cache as the whole picture it was made as (the frame itself when it was not
  // cropped), for scaling.
  smart_pointer<draw2d::dib> whole_frame(draw2d::dib* frame);

  comparable_array<HWND> row_windows;
  smart_pointer_array<character> row_characters;
  map<::size, const ::size&, folder_frames, const folder_frames&> frame_cache;
  std::unique_ptr<memory_file> archive_file;
  string_array<> song_paths;
  string_array<> song_names;
  smart_pointer<preference> prefs;
  smart_pointer<::thread> music_thread;
  HDC memory_dc = nullptr;
  HBITMAP dib_section = nullptr;
  HGDIOBJ old_bitmap = nullptr;
  uint32* dib_bits = nullptr;
  int dib_scan = 0;
  ::size dib_size;
  smart_pointer_array<view> views;
  smart_pointer<draw2d::dib> back_buffer;
  ::rect paint_rect;
  std::unique_ptr<zip::InFile> archive;
  zip::entry_listing archive_listing;

  // The saver window the views were built for; its client area is the back buffer's size.
  HWND saver_window = nullptr;
  // The client size the views were built for.
  ::size views_size{0, 0};
  // The back buffer holds the whole current frame at the window's size.
  bool frame_whole = false;
  // A paint could not reach the window: what it shows is behind the back buffer.
  bool paint_dropped = false;
  // Repaint and present the whole frame on every tick (the reference the partial repaints
  // must equal).
  bool whole_frames = false;
  // Paints draw straight into the pixels of the paint DC's bitmap where the DC lets them be
  // reached (a memory DC over a 32-bit DIB section, as this platform's window paints are): no
  // frame of the application's own, no copy. Off, or where the DC offers no pixels: the back
  // buffer over the bitmap section, transferred with BitBlt.
  bool paint_in_place = true;
  // The paint DC's pixels the back buffer stands over; null while it draws elsewhere.
  uint32* in_place_bits = nullptr;
  // The rectangles the last advance changed, window coordinates, none overlapping another.
  std::vector<::rect> changed_rects;

  // A run that holds still for a check from outside (ZELQ_SAVER_TICKS=n, ZELQ_SAVER_PLACES=file):
  // n ticks after the views were built (again, when the window changed size) the characters
  // stop where they are, and what the window shows is written to the file, one line per view
  // and per sprite (see write_places).
  int freeze_after_ticks = 0;
  string places_path;
  int ticks = 0;
  // "window W H", then per view "view L T R B" and, in drawing order, "sprite N K X Y W H": frame
  // K of folder N drawn at W x H with its top-left corner at (X, Y), all in window coordinates.
  bool write_places(const string& path) const;

  // Music threads asked to quit, kept until they are waited for.
  smart_pointer_array<::thread> retired_music;
  // Serialises readers of the one archive (the music thread and the frame loader).
  std::mutex archive_mutex;
  // The folders index_frames found, decoded on demand or in the background; empty when
  // list_frames decoded everything itself.
  struct frame_folder {
    int number = 0;
    // (frame number, archive path) in listing order.
    std::vector<std::pair<int, string>> entries;
    frame_list* list = nullptr;
    enum class state { waiting, loading, done } now = state::waiting;
  };
  std::unordered_map<const draw2d::dib*, frame_geometry> frame_geometries;
  std::mutex frame_geometries_mutex;
  std::vector<frame_folder> frame_folders;
  std::mutex frame_folders_mutex;
  std::condition_variable frame_folder_done;
  smart_pointer<::thread> frame_loader;
  std::atomic<bool> frame_loader_stop{false};
  // Makes the bitmap section a frame is copied into; a caller may put another in its place (a
  // test one that refuses, to see a paint without a section dropped).
  HBITMAP (*make_section)(uint32** bits, int* stride, int width, int height) = &create_dib_section_32bpp;

private:
  // Decodes one folder claimed by the calling thread, then marks it done.
  void load_folder(frame_folder& folder);
  void stop_frame_loader();
  void release_section();
  // One view per monitor, or one over the client area of a preview, each filled with its
  // characters; the scaled frames no view's size needs any more are let go.
  void build_views(HWND window);
  ::size frame_size() const;
  // Puts the back buffer over the paint DC's pixels for a frame of size s; false (and the back
  // buffer left to the section path) when the DC's bitmap cannot hold it.
  bool over_paint_pixels(HDC dc, const ::size& s);
  bool ensure_frame();
  bool ensure_section(const ::size& s);
};

// The process's application: null before create_app and after delete_app.
extern app* g_app;

// Creates the application once per process (framework start-up, construction, start).
void create_app();
// Clears g_app, stops the music and the idle thread, then deletes the application; never throws.
void delete_app();

// Folder number and frame number of an archive path "characters/<N>/<name>_<MM>.<ext>" (either
// separator, the prefix in any case); false for anything else or a folder number below 1.
bool parse_frame_path(const string& path, int& number, int& frame);

// The bounds of a dib's pixels that are not 0 (all four bytes), relative to its corner; empty
// when every pixel is.
::rect content_bounds(draw2d::dib* frame);

// Copies a block of 32-bit pixels; a source stride of 0 or less means width × 4.
void copy_pixels32(int width, int height, void* destination, int destination_stride, const void* source,
                   int source_stride);
