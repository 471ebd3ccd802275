// Speech voices on the platform's SAPI stand-in: one voice per language text, chosen once per
// language (a female voice first), speaking markup-free text unless the caller asks for markup.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "os/speaker.h"

#include <vector>

#include "platform/speech/speech.h"

namespace windows::tts {

// The SAPI language id (hexadecimal text) for a language text: English names "409", Portuguese
// names (UTF-8 "português" or its ISO-8859-1 form too) "416", else the entry of the language
// table, else "409".
std::string language_id(const std::string& language, const std::map<std::string, std::string>& table);

using platform::speech::ISpObjectToken;

// The voice category searched by language, and the one whose default voice is the fall-back.
inline constexpr const char* voices_by_language = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech_OneCore\\Voices";
inline constexpr const char* default_voices = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices";

// The token of the voice of that id among the category's tokens: S_OK, or E_INVALIDARG when the
// synthesiser has no such voice.
HRESULT get_token(const std::string& token_id, ISpObjectToken& token);
// The category's default voice: the synthesiser's own default (an empty id).
HRESULT get_default_voice_token(const std::string& category_id, ISpObjectToken& token);
// The voice for a SAPI language id among the tokens: the first female one of that language, else
// the first of that language, else the default voice token; whether a token was chosen.
bool select_voice_token(const std::string& language_id, const std::vector<ISpObjectToken>& tokens,
                        ISpObjectToken& chosen);

// One text to be spoken without the caller waiting: after what the voice is saying already.
struct text_request {
  std::shared_ptr<platform::speech::voice> voice;
  std::string language;
  std::string text;
  DWORD flags = 0;
  bool synchronous = false;
  // Queues the text behind the voice's earlier ones; S_OK at once.
  HRESULT run() const;
};

class speaker : virtual public ::tts::speaker {
 public:
  explicit speaker(quelm::application* app = nullptr);
  ~speaker() override;

  bool speak(const string& language, const string& text, bool synchronous) override;
  bool speak_text(const string& text) override;
  bool stop(const string& language) override;
  bool is_speaking(const string& language) override;

  virtual bool initialize_voice(const string& language);
  virtual bool finalize_voice(const string& language);
  virtual bool is_voice_ready(const string& language);

  // The language table ("speech/windows/lang.json": a JSON object of language -> id); a file that
  // is missing or does not parse leaves the table empty.
  void load_language_table(const char* path);
  // Texts are spoken as plain text unless markup is allowed (SAPI XML, spoken as SSML).
  void set_markup_allowed(bool allowed) { m_markup = allowed; }

 private:
  std::string table_entry(const std::string& key) const;
  std::shared_ptr<platform::speech::voice> voice_of(const string& language);

  std::mutex m_lock;  // guards the maps: asynchronous speaking and stop run on different threads
  std::map<std::string, std::shared_ptr<platform::speech::voice>> m_voices;
  std::map<std::string, std::string> m_tokens;
  std::map<std::string, bool> m_ready;
  std::map<std::string, std::string> m_language_table;
  std::string m_language_json;
  bool m_markup = false;
};

}  // namespace windows::tts
