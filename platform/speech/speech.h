// Text-to-speech voices standing for SAPI's ISpVoice over espeak-ng. Each voice has a language;
// speaking is synchronous or on the voice's own queue, one text after the other.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

namespace platform::speech {

constexpr DWORD SPF_ASYNC = 1;
constexpr DWORD SPF_IS_XML = 8;
constexpr DWORD SPRS_IS_SPEAKING = 2;

// The espeak-ng voice name for a SAPI language id in hexadecimal ("409", "416", ...) or for an
// espeak-ng language name ("en", "pt-br"); empty when espeak-ng has none. A female variant is
// appended ("+f2" ...) when one is installed.
std::string select_voice(const std::string& language, bool female_first);

// A voice of the voice category, as SAPI's object tokens describe one: its id is the voice name
// voice::set_voice takes (empty: the synthesiser's default voice), its attributes the SAPI
// language id in hexadecimal and the gender ("Female" or "Male").
struct ISpObjectToken {
  std::string id;
  std::string language;
  std::string gender;
  // Whether the token has the attribute written "Name=Value" ("Language=409", "Gender=Female").
  bool matches(const std::string& attribute) const;
};

// The category's tokens: for each SAPI language id espeak-ng has a voice for, that voice, then
// the same voice in its first female variant when one is installed. Empty without espeak-ng.
std::vector<ISpObjectToken> voice_tokens();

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
