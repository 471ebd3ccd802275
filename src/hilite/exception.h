// The colouring engine's exceptions: raised only when a whole document is unusable.
#pragma once

#include "object_model/exception/exception.h"
#include "text/string.h"

namespace hilite {

// Composes the message of an engine failure and hands it to the framework's exception bases. Those
// bases are virtual, so the most derived class constructs them. Each subclass therefore passes its
// own full message, and the one named in exception(app) is ignored for it.
class exception : virtual public ::simple_exception {
public:
  exception(quelm::application* app, const char* text)
      : ::exception::base(app, true, -1), ::simple_exception(app, compose("hilite::exception: ", text).c_str()) {}
  explicit exception(quelm::application* app)
      : ::exception::base(app, true, -1), ::simple_exception(app, "hilite::exception") {}

protected:
  // A null text leaves the head alone, so a caller without a message may pass null.
  static string compose(const char* head, const char* text) {
    string out(head);
    if (text != nullptr) out += text;
    return out;
  }
};

class HRCParserException : public exception {
public:
  HRCParserException(quelm::application* app, const char* text)
      : ::exception::base(app, true, -1),
        ::simple_exception(app, compose("hilite::exceptionhilite::HRCParserException: ", text).c_str()),
        exception(app) {}
};

class ParserFactoryException : public exception {
public:
  ParserFactoryException(quelm::application* app, const char* text)
      : ::exception::base(app, true, -1),
        ::simple_exception(app, compose("hilite::exceptionhilite::ParserFactoryException: ", text).c_str()),
        exception(app) {}
};

}  // namespace hilite
