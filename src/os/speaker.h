// The framework's text-to-speech interface: speak a text in a language, stop a language's voice,
// ask whether it speaks. The base forwards to another speaker when one is set.
#pragma once

#include "object_model/object.h"
#include "text/string.h"

namespace tts {

class speaker : virtual public object {
 public:
  explicit speaker(quelm::application* app = nullptr) : object(app) {}

  virtual bool speak(const string& language, const string& text, bool synchronous);
  virtual bool speak_text(const string& text);
  virtual bool stop(const string& language);
  virtual bool is_speaking(const string& language);

  speaker* m_forward = nullptr;
};

}  // namespace tts
