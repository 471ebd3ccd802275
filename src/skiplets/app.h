// The saver's single application object: the archive with its frame cache and song lists, the
// preference store, one view per monitor, the back buffer and the bitmap section each frame is
// copied into, and the music thread.
#pragma once

#include <memory>
#include <mutex>

#include "containers/comparable_array.h"
#include "containers/map.h"
#include "containers/smart_pointer.h"
#include "containers/smart_pointer_array.h"
#include "containers/string_array.h"
#include "platform/user/window.h"
#include "streams/zip/entry_listing.h"
#include "values/rect.h"
#include "values/size.h"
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
  // Replaces the block's content by the entry's uncompressed bytes; false (and the block
  // emptied) when the entry cannot be opened or read. Safe from any thread.
  bool read_archive_entry(memory& block, const string& path);

  // Builds one view per monitor (or one for a preview window) and the back buffer.
  void on_create(HWND window);
  // Draws one frame for the update rectangle and transfers it to the paint DC.
  void on_paint(HDC dc, const RECT& update);
  void draw(draw2d::graphics* graphics);

  void play_music(int position);
  void stop_music();

  // The idle framework thread's body: sleeps while the run flag stays set.
  int32 main() override;

  // Asks every music thread to quit and waits for it, then ends the idle thread.
  void stop_threads();

  // The frames of a folder for a view size ((0, 0): as decoded); made empty when missing.
  frame_list& frames_of(const ::size& key, int number);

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

  // Music threads asked to quit, kept until they are waited for.
  smart_pointer_array<::thread> retired_music;
  // Serialises readers of the one archive (the music thread and the frame loader).
  std::mutex archive_mutex;

private:
  void release_section();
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

// Copies a block of 32-bit pixels; a source stride of 0 or less means width × 4.
void copy_pixels32(int width, int height, void* destination, int destination_stride, const void* source,
                   int source_stride);
