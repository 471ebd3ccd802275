// The syntax-colouring parser factory a system hands out: parsers registered by language name,
// none until a colouring module registers one. Each language's parser is made once and kept, so
// every editor of the system shares it (the colouring engine reads its catalogue and syntax
// files once).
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

  // The maker of a language's parsers (replacing an earlier one and the parser it made); a null
  // maker removes it. The name is compared byte for byte.
  void register_parser(const char* language, parser_maker maker);
  // The language's parser, made on the first request and kept by the factory; null when no
  // parser is registered for it or the maker makes none (a later request tries again).
  Parser* get_parser(const char* language);
  bool has_parser(const char* language);

private:
  ::mutex m_lock;
  std::map<std::string, parser_maker> m_makers;
  std::map<std::string, smart_pointer<Parser>> m_parsers;
};

}  // namespace hilite
