// The syntax-colouring parser factory a system hands out: parsers registered by language name,
// none until a colouring module registers one.
#pragma once

#include <map>
#include <string>

#include "containers/smart_pointer.h"
#include "multithreading/mutex.h"
#include "object_model/object.h"

namespace hilite {

// A parser of one language's text into colouring spans; the colouring module derives from it.
class Parser : virtual public ::object {
public:
  explicit Parser(quelm::application* app = nullptr) : ::object(app) {}
};

class ParserFactory : virtual public ::object {
public:
  using parser_maker = Parser* (*)(quelm::application* app);

  explicit ParserFactory(quelm::application* app = nullptr) : ::object(app) {}

  // The maker of a language's parsers (replacing an earlier one); a null maker removes it. The
  // name is compared byte for byte.
  void register_parser(const char* language, parser_maker maker);
  // A new parser for the language (floating, as the factory makes objects); null when no parser
  // is registered for it or the maker makes none.
  Parser* create_parser(const char* language);
  bool has_parser(const char* language);

private:
  ::mutex m_lock;
  std::map<std::string, parser_maker> m_makers;
};

}  // namespace hilite
