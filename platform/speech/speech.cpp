// SAPI voices over espeak-ng in synchronous (retrieval) mode: samples are gathered per text, then
// written to the output file or played through wave-out.
#include "platform/speech/speech.h"

#include <espeak-ng/speak_lib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/wave/wave.h"

namespace platform::speech {
namespace {

// Speaks text by synthesising it whole into memory and then playing or saving it. voice::speak
// wraps the text in SSML and hands it to state::say, either on the caller's thread or through a
// queue that one worker thread per voice empties in state::run. During synthesis the engine calls
// collect, which reaches the current text's buffer and cancel flag through globals, so g_engine
// must be held for that time. Each voice's own lock guards its queue and its busy and ending
// flags.
constexpr HRESULT kOk = 0;
constexpr HRESULT kFalse = 1;
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057u);

std::mutex g_engine;  // espeak-ng is one synthesiser per process
// Samples per second as espeak_Initialize reports them, set once in engine_ready, which say calls
// before it reads this.
int g_rate = 0;
// Points to a local vector of say and is null outside a synthesis; g_engine guards it together
// with g_cancel.
std::vector<short>* g_samples = nullptr;
std::atomic<bool>* g_cancel = nullptr;
std::mutex g_output_lock;
std::string g_output_file;

// The engine calls this with each block of samples. A return of 1 makes it abandon the text, which
// is how pause cuts a synthesis short.
int collect(short* wav, int count, espeak_EVENT*) {
  if (wav != nullptr && count > 0 && g_samples != nullptr) g_samples->insert(g_samples->end(), wav, wav + count);
  return g_cancel != nullptr && *g_cancel ? 1 : 0;
}

bool engine_ready() {
  // The static initialiser runs once even when several threads arrive together, and a failed start
  // is remembered too, so it is not tried again.
  static const bool ready = [] {
    g_rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr, 0);
    if (g_rate <= 0) return false;
    espeak_SetSynthCallback(&collect);
    // The synthesiser's voice data goes with the process.
    std::atexit([] { espeak_Terminate(); });
    return true;
  }();
  return ready;
}

// Markup characters spoken as what they are.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

// The bytes go out in the machine's own order, which fits the little-endian WAV format on a
// little-endian processor.
void put32(std::FILE* f, std::uint32_t v) { std::fwrite(&v, 4, 1, f); }
void put16(std::FILE* f, std::uint16_t v) { std::fwrite(&v, 2, 1, f); }

bool write_wav(const std::string& path, const std::vector<short>& samples, int rate) {
  // The sound is written beside the target and renamed at the end, so a reader of the target does
  // not meet a half-written file.
  const std::string temporary = path + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) return false;
  const std::uint32_t bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  // The RIFF size leaves out its own first 8 bytes: the header has 44, hence 36 plus the samples.
  put32(f, 36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put32(f, 16);
  put16(f, 1);
  put16(f, 1);
  put32(f, static_cast<std::uint32_t>(rate));
  // Bytes per second are the rate times 2 for 16-bit mono, so 22050 samples give 44100.
  put32(f, static_cast<std::uint32_t>(rate * 2));
  put16(f, 2);
  put16(f, 16);
  std::fwrite("data", 1, 4, f);
  put32(f, bytes);
  std::fwrite(samples.data(), 2, samples.size(), f);
  const bool ok = std::fclose(f) == 0;
  return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool play(const std::vector<short>& samples, int rate, const std::atomic<bool>& cancel) {
  WAVEFORMATEX format{};
  format.wFormatTag = 1;
  format.nChannels = 1;
  format.nSamplesPerSec = static_cast<DWORD>(rate);
  format.nAvgBytesPerSec = static_cast<DWORD>(rate * 2);
  format.nBlockAlign = 2;
  format.wBitsPerSample = 16;
  HWAVEOUT device = nullptr;
  if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != 0) return false;
  WAVEHDR header{};
  header.lpData = reinterpret_cast<LPSTR>(const_cast<short*>(samples.data()));
  header.dwBufferLength = static_cast<DWORD>(samples.size() * 2);
  bool ok = waveOutPrepareHeader(device, &header, sizeof header) == 0 && waveOutWrite(device, &header, sizeof header) == 0;
  while (ok && (header.dwFlags & WHDR_DONE) == 0 && !cancel) Sleep(10);
  // After a cancel the header may still be queued; the reset makes the device give it back, which
  // unpreparing it requires. The samples must stay alive until then, because the device reads them
  // in place.
  waveOutReset(device);
  waveOutUnprepareHeader(device, &header, sizeof header);
  waveOutClose(device);
  return ok;
}

}  // namespace

namespace {
// Pairs of a hexadecimal language id and an espeak-ng language name. Two ids may share a name, as
// c0a and 40a do, and voice_tokens then lists tokens for both.
const std::pair<const char*, const char*> lcids[] = {
    {"409", "en-us"}, {"809", "en-gb"}, {"416", "pt-br"}, {"816", "pt"},  {"411", "ja"}, {"407", "de"},
    {"40c", "fr"},    {"410", "it"},    {"c0a", "es"},    {"40a", "es"},  {"419", "ru"}, {"804", "cmn"},
    {"412", "ko"},    {"413", "nl"},    {"41d", "sv"},    {"415", "pl"},  {"41f", "tr"}, {"405", "cs"}};
}  // namespace

bool ISpObjectToken::matches(const std::string& attribute) const {
  // The split is at the first '=', and the value must match exactly, including its case.
  const std::size_t equals = attribute.find('=');
  if (equals == std::string::npos) return false;
  const std::string name = attribute.substr(0, equals), value = attribute.substr(equals + 1);
  if (name == "Language") return language == value;
  if (name == "Gender") return gender == value;
  return false;
}

std::vector<ISpObjectToken> voice_tokens() {
  // The installed voices do not change while the process runs.
  static const std::vector<ISpObjectToken> tokens = [] {
    std::vector<ISpObjectToken> found;
    for (const auto& [id, name] : lcids) {
      const std::string male = select_voice(id, false);
      if (male.empty()) continue;
      found.push_back(ISpObjectToken{male, id, "Male"});
      const std::string female = select_voice(id, true);
      // select_voice gives the plain voice back when no female variant exists; the comparison
      // keeps that voice from being listed twice.
      if (female != male) found.push_back(ISpObjectToken{female, id, "Female"});
    }
    return found;
  }();
  return tokens;
}

std::string select_voice(const std::string& language, bool female_first) {
  if (!engine_ready()) return std::string();
  std::string wanted = language;
  // A language that is no id in the table stays as it is and is tried as an espeak-ng name.
  for (const auto& [id, name] : lcids)
    if (language == id) wanted = name;
  std::lock_guard hold(g_engine);
  const espeak_VOICE** voices = espeak_ListVoices(nullptr);
  std::string chosen;
  for (int i = 0; voices != nullptr && voices[i] != nullptr && chosen.empty(); ++i) {
    // languages: a priority byte, a language name and its NUL, repeated, ended by a 0 byte.
    for (const char* p = voices[i]->languages; p != nullptr && *p != 0; p += std::strlen(p + 1) + 2) {
      // p + 1 skips the priority byte. For "en-us" the loop then moves on by 5 + 2 = 7 bytes: the
      // priority, the name and its NUL.
      if (wanted == p + 1) {
        chosen = voices[i]->identifier != nullptr ? voices[i]->name : "";
        break;
      }
    }
  }
  if (chosen.empty()) return chosen;
  if (female_first) {
    espeak_VOICE spec{};
    spec.languages = "variant";
    const espeak_VOICE** variants = espeak_ListVoices(&spec);
    for (int i = 0; variants != nullptr && variants[i] != nullptr; ++i) {
      const char* id = variants[i]->identifier;  // "!v/f2"
      // Gender 2 is female in espeak-ng. Skipping the 3 characters of "!v/" turns the identifier
      // "!v/f2" into "f2", so "name" becomes "name+f2".
      if (variants[i]->gender == 2 && id != nullptr && std::strncmp(id, "!v/", 3) == 0) return chosen + "+" + (id + 3);
    }
  }
  return chosen;
}

void set_output_file(const std::string& path) {
  std::lock_guard hold(g_output_lock);
  g_output_file = path;
}

struct voice::state {
  std::string name;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::string> queue;  // SSML texts waiting
  bool busy = false;              // a text is being synthesised or played
  bool ending = false;
  // Atomic because collect and play read it without holding the lock.
  std::atomic<bool> cancel{false};
  std::thread worker;

  HRESULT say(const std::string& ssml) {
    if (!engine_ready()) return kFail;
    std::vector<short> samples;
    {
      std::lock_guard hold(g_engine);
      // The engine is shared by all voices, so each text selects its voice again; another one may
      // have spoken in between.
      if (espeak_SetVoiceByName(name.empty() ? "en" : name.c_str()) != EE_OK) return kFail;
      g_samples = &samples;
      g_cancel = &cancel;
      const espeak_ERROR r = espeak_Synth(ssml.c_str(), ssml.size() + 1, 0, POS_CHARACTER, 0,
                                          espeakCHARS_UTF8 | espeakSSML, nullptr, nullptr);
      // Both pointers are cleared before g_engine is released, as samples is a local of this call.
      g_samples = nullptr;
      g_cancel = nullptr;
      if (r != EE_OK) return kFail;
    }
    // A cancelled text counts as success but gives neither sound nor a file.
    if (cancel) return kOk;
    std::string file;
    {
      // The path is copied so that the lock is not held while a sound plays or a file is written.
      std::lock_guard hold(g_output_lock);
      file = g_output_file;
    }
    return (file.empty() ? play(samples, g_rate, cancel) : write_wav(file, samples, g_rate)) ? kOk : kFail;
  }

  void run() {
    std::unique_lock hold(lock);
    for (;;) {
      changed.wait(hold, [&] { return ending || !queue.empty(); });
      // This test comes before the queue is read, so texts still waiting are dropped when the
      // voice ends.
      if (ending) return;
      std::string text = std::move(queue.front());
      queue.pop_front();
      // busy is set before the lock is released; otherwise a waiter could see an empty queue and
      // take the voice for idle while its last text is still to be spoken.
      busy = true;
      hold.unlock();
      say(text);
      hold.lock();
      busy = false;
      changed.notify_all();
    }
  }
};

voice::voice() : m_state(std::make_shared<state>()) {}

voice::~voice() {
  pause();
  {
    std::lock_guard hold(m_state->lock);
    // Set under the lock, so the worker cannot miss the change between testing its condition and
    // going to sleep.
    m_state->ending = true;
  }
  m_state->changed.notify_all();
  // The worker holds a plain pointer to the state, so it has to finish before the state goes away.
  if (m_state->worker.joinable()) m_state->worker.join();
}

HRESULT voice::set_voice(const std::string& name) {
  if (!name.empty()) {
    if (!engine_ready()) return kFail;
    // This lock ends with the block, before the voice's own lock is taken, so the two are not held
    // together here.
    std::lock_guard hold(g_engine);
    if (espeak_SetVoiceByName(name.c_str()) != EE_OK) return kInvalidArg;
  }
  std::lock_guard hold(m_state->lock);
  m_state->name = name;
  return kOk;
}

const std::string& voice::name() const { return m_state->name; }

HRESULT voice::speak(const std::string& text, DWORD flags) {
  std::string ssml = "<speak>" + ((flags & SPF_IS_XML) != 0 ? text : escaped(text)) + "</speak>";
  // Clears what an earlier pause left behind; otherwise the new text would be given up at its
  // first samples.
  m_state->cancel = false;
  if ((flags & SPF_ASYNC) == 0) {
    // A synchronous text waits its turn behind the queued ones and is then spoken on the caller's
    // thread.
    wait_until_done(INFINITE);
    return m_state->say(ssml);
  }
  std::lock_guard hold(m_state->lock);
  // The thread starts with the first asynchronous text and serves the later ones too.
  if (!m_state->worker.joinable()) m_state->worker = std::thread([s = m_state.get()] { s->run(); });
  m_state->queue.push_back(std::move(ssml));
  m_state->changed.notify_all();
  return kOk;
}

HRESULT voice::wait_until_done(DWORD milliseconds) {
  std::unique_lock hold(m_state->lock);
  auto idle = [&] { return m_state->queue.empty() && !m_state->busy; };
  if (milliseconds == INFINITE) {
    m_state->changed.wait(hold, idle);
    return kOk;
  }
  return m_state->changed.wait_for(hold, std::chrono::milliseconds(milliseconds), idle) ? kOk : kFalse;
}

bool voice::is_speaking() const {
  std::lock_guard hold(m_state->lock);
  return m_state->busy || !m_state->queue.empty();
}

void voice::pause() {
  std::lock_guard hold(m_state->lock);
  m_state->queue.clear();
  // collect sees the flag at its next block of samples, and play within about 10 ms, the length of
  // its sleep.
  m_state->cancel = true;
}

}  // namespace platform::speech
