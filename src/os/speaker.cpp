// The text-to-speech interface's forwarding defaults.
#include "os/speaker.h"

namespace tts {

bool speaker::speak(const string& language, const string& text, bool synchronous) {
  return m_forward != nullptr && m_forward->speak(language, text, synchronous);
}
bool speaker::speak_text(const string& text) { return m_forward != nullptr && m_forward->speak_text(text); }
bool speaker::stop(const string& language) { return m_forward != nullptr && m_forward->stop(language); }
// Asks the target the same question (not to speak).
bool speaker::is_speaking(const string& language) { return m_forward != nullptr && m_forward->is_speaking(language); }

}  // namespace tts
