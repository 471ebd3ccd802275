// The music thread: one song of the application's archive played until the thread is asked to
// quit (see music.h).
#include "multithreading/forking_thread.h"
#include "object_model/memory/memory.h"
#include "platform/kernel/kernel_thread.h"
#include "skiplets/app.h"
#include "skiplets/music.h"
#include "skiplets/preference.h"

namespace {

struct music_closure {
  app* owner;
  int position;
  void operator()() const { music_thread_body(owner, position); }
};

}  // namespace

void music_thread_body(app* owner, int position) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  memory bytes;
  preference* prefs = owner != nullptr ? owner->prefs.get() : nullptr;
  // A position outside the songs (a stale choice, an archive without songs) plays nothing.
  if (prefs != nullptr && position >= 0 && position < prefs->song_count()) {
    owner->read_archive_entry(bytes, prefs->song_path(position));
  }
  play_until_stopped(bytes.get_data(), bytes.get_size(), thread_get_run);
}

smart_pointer<thread> fork_music_thread(app* owner, int position) {
  return smart_pointer<thread>(fork(owner, music_closure{owner, position}));
}
