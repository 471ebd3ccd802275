// Speech voices over the platform's espeak-ng voices.
#include "os/windows/tts_speaker.h"


#include "multithreading/forking_thread.h"
#include "object_model/whole_file.h"
#include "platform/com/com.h"
#include "platform/speech/speech.h"
#include "text/str.h"
#include "values/property_set.h"

namespace windows::tts {
namespace {

// Picks a speech voice for each language text, keeps it, and speaks through it. The maps in
// speaker share the caller's language text as key and are guarded by m_lock. Speaking first asks
// is_voice_ready, which builds the voice on first use and remembers the outcome; if that failed,
// the call goes to the base speaker. Stopping discards the voice, so the next use builds a new
// one.
std::string lower(const std::string& text) {
  std::string out = text;
  str::make_lower(out);
  return out;
}

}  // namespace

// The built-in names are tested before the table, so a table entry cannot override them. The
// lookup uses the lower-cased text, so the table's keys must be lower case; an entry with empty
// text counts as missing.
std::string language_id(const std::string& language, const std::map<std::string, std::string>& table) {
  const std::string key = lower(language);
  if (key == "en" || key == "us" || key == "english") return "409";
  // "português" in UTF-8 (C3 AA lower-cased stays) and in ISO-8859-1 (EA).
  if (key == "pt" || key == "br" || key == "portugues" || key == "portugu\xEAs" || key == "portugu\xC3\xAAs")
    return "416";
  const auto found = table.find(key);
  if (found != table.end() && !found->second.empty()) return found->second;
  return "409";
}

HRESULT get_token(const std::string& token_id, ISpObjectToken& token) {
  for (const ISpObjectToken& each : platform::speech::voice_tokens()) {
    if (each.id == token_id) {
      token = each;
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT get_default_voice_token(const std::string&, ISpObjectToken& token) {
  token = ISpObjectToken{};
  return S_OK;
}

bool select_voice_token(const std::string& language_id, const std::vector<ISpObjectToken>& tokens,
                        ISpObjectToken& chosen) {
  const std::string language = "Language=" + language_id;
  // Two passes are needed: a female voice late in the list must win over another voice of the same
  // language that stands earlier.
  for (const ISpObjectToken& token : tokens) {
    if (token.matches(language) && token.matches("Gender=Female")) {
      chosen = token;
      return true;
    }
  }
  for (const ISpObjectToken& token : tokens) {
    if (token.matches(language)) {
      chosen = token;
      return true;
    }
  }
  // This succeeds for an empty list too, leaving an empty id in chosen, which stands for the
  // default voice.
  return get_default_voice_token(default_voices, chosen) == S_OK;
}

// The voice's own queue speaks its texts one after the other, so queueing stands for waiting
// until the voice is done and speaking then, and the caller never waits.
HRESULT text_request::run() const { return voice->speak(text, flags | platform::speech::SPF_ASYNC); }

speaker::speaker(quelm::application* app) : object(app), ::tts::speaker(app) {}

speaker::~speaker() {
  std::lock_guard hold(m_lock);
  m_voices.clear();
  m_tokens.clear();
  m_ready.clear();
}

void speaker::load_language_table(const char* path) {
  m_language_table.clear();
  m_language_json = whole_file_text(path);
}

std::string speaker::table_entry(const std::string& key) const {
  if (m_language_json.empty()) return std::string();
  property_set set;
  try {
    const char* cursor = m_language_json.c_str();
    // The stored text is parsed anew on each lookup; a key that is not found gives empty text.
    set.parse_json(cursor, m_language_json.c_str() + m_language_json.size());
  } catch (...) {
    // What parsed before the error stays usable.
  }
  const property* found = set.find(key.c_str());
  return found != nullptr ? std::string(found->get_string().c_str()) : std::string();
}

bool speaker::finalize_voice(const string& language) {
  std::lock_guard hold(m_lock);
  const std::string key = language.c_str();
  // Requests may still share this voice, so erasing the map entry alone would not silence it; the
  // pause does.
  if (auto it = m_voices.find(key); it != m_voices.end() && it->second) it->second->pause();
  m_voices.erase(key);
  m_tokens.erase(key);
  m_ready.erase(key);
  return true;
}

bool speaker::initialize_voice(const string& language) {
  // Must run before m_lock is taken here, because finalize_voice locks the same non-recursive
  // mutex.
  finalize_voice(language);
  auto made = std::make_shared<platform::speech::voice>();
  ISpObjectToken token;
  if (!language.is_empty()) {
    std::map<std::string, std::string> table;
    const std::string key = lower(language.c_str());
    if (const std::string entry = table_entry(key); !entry.empty()) table[key] = entry;
    // No token for the language leaves the synthesiser's default voice.
    select_voice_token(language_id(language.c_str(), table), platform::speech::voice_tokens(), token);
  } else if (get_default_voice_token(default_voices, token) != S_OK) {
    return false;
  }
  // A nonzero answer is a failure. If the chosen voice cannot be set, the empty id asks for the
  // default voice before giving up.
  if (made->set_voice(token.id) != 0 && made->set_voice(std::string()) != 0) return false;
  std::lock_guard hold(m_lock);
  m_voices[language.c_str()] = made;
  m_tokens[language.c_str()] = made->name();
  return true;
}

bool speaker::is_voice_ready(const string& language) {
  {
    std::lock_guard hold(m_lock);
    if (auto it = m_ready.find(language.c_str()); it != m_ready.end()) return it->second;
  }
  // The lock is released by now, since initialize_voice takes it itself. A false result is stored
  // as well, so later calls go to the base speaker without trying again.
  const bool ready = initialize_voice(language);
  std::lock_guard hold(m_lock);
  m_ready[language.c_str()] = ready;
  return ready;
}

std::shared_ptr<platform::speech::voice> speaker::voice_of(const string& language) {
  std::lock_guard hold(m_lock);
  auto it = m_voices.find(language.c_str());
  return it != m_voices.end() ? it->second : nullptr;
}

bool speaker::speak(const string& language, const string& text, bool synchronous) {
  if (text.is_empty()) return false;
  if (!is_voice_ready(language)) return ::tts::speaker::speak(language, text, synchronous);
  // The job holds the voice itself, so a stop meanwhile cannot take it from under the job.
  std::shared_ptr<platform::speech::voice> voice = voice_of(language);
  // A stop on another thread may have erased the voice since the readiness test.
  if (!voice) return false;
  const std::string spoken(str::trim(text.c_str(), str::c_spaces));
  const DWORD flags = m_markup ? platform::speech::SPF_IS_XML : 0;
  if (synchronous) {
    // Texts queued earlier are waited for first, then this one is spoken without SPF_ASYNC.
    voice->wait_until_done(18000000);
    return voice->speak(spoken, flags) == 0;
  }
  // The request holds the voice, so a stop or the speaker's end meanwhile leaves it whole until
  // its texts are spoken or dropped.
  const text_request request{voice, language.c_str(), spoken, flags, false};
  return request.run() == S_OK;
}

bool speaker::speak_text(const string& text) { return speak(string(), text, false); }

// Reads m_ready directly instead of calling is_voice_ready, which would build a voice just to stop
// it.
bool speaker::stop(const string& language) {
  bool ready = false;
  {
    std::lock_guard hold(m_lock);
    auto it = m_ready.find(language.c_str());
    ready = it != m_ready.end() && it->second;
  }
  if (ready) return finalize_voice(language);
  return ::tts::speaker::stop(language);
}

bool speaker::is_speaking(const string& language) {
  // Even this question builds the language's voice when there is none yet.
  if (!is_voice_ready(language)) return ::tts::speaker::is_speaking(language);
  std::shared_ptr<platform::speech::voice> voice = voice_of(language);
  return voice && voice->is_speaking();
}

}  // namespace windows::tts
