// Text-to-speech voices standing for SAPI's ISpVoice over espeak-ng. Each voice has a language;
// speaking is synchronous or on the voice's own queue, one text after the other.
#pragma once

#include <memory>
#include <string>

#include "platform/kernel/win_types.h"

namespace platform::speech {

constexpr DWORD SPF_ASYNC = 1;
constexpr DWORD SPF_IS_XML = 8;
constexpr DWORD SPRS_IS_SPEAKING = 2;

// The espeak-ng voice name for a SAPI language id in hexadecimal ("409", "416", ...) or for an
// espeak-ng language name ("en", "pt-br"); empty when espeak-ng has none. A female variant is
// appended ("+f2" ...) when one is installed.
std::string select_voice(const std::string& language, bool female_first);

class voice {
 public:
  voice();
  ~voice();
  voice(const voice&) = delete;
  voice& operator=(const voice&) = delete;

  // E_INVALIDARG when espeak-ng does not know the name; an empty name is the default voice.
  HRESULT set_voice(const std::string& name);
  const std::string& name() const;
  // UTF-8 text; SPF_IS_XML takes markup, else markup characters are spoken as text. With
  // SPF_ASYNC the text is queued and S_OK comes at once.
  HRESULT speak(const std::string& text, DWORD flags);
  // S_OK when the queue is empty within the time, S_FALSE when it is not.
  HRESULT wait_until_done(DWORD milliseconds);
  bool is_speaking() const;
  // Drops what is queued and stops the text being spoken.
  void pause();

 private:
  struct state;
  std::shared_ptr<state> m_state;
};

// Where speech goes: a WAV file (16-bit mono) replaced by each spoken text, or, for an empty
// path, the sound device through wave-out.
void set_output_file(const std::string& path);

}  // namespace platform::speech
