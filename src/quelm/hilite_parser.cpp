// The syntax-colouring parser factory.
#include "quelm/hilite_parser.h"

#include "multithreading/single_lock.h"

namespace hilite {

void ParserFactory::register_parser(const char* language, parser_maker maker) {
  if (language == nullptr) return;
  single_lock lock(&m_lock);
  if (maker == nullptr) {
    m_makers.erase(language);
  } else {
    m_makers[language] = maker;
  }
}

Parser* ParserFactory::create_parser(const char* language) {
  parser_maker maker = nullptr;
  {
    single_lock lock(&m_lock);
    if (language == nullptr) return nullptr;
    const auto found = m_makers.find(language);
    if (found == m_makers.end()) return nullptr;
    maker = found->second;
  }
  // Made outside the lock: a maker may register further parsers.
  return maker(get_app());
}

bool ParserFactory::has_parser(const char* language) {
  if (language == nullptr) return false;
  single_lock lock(&m_lock);
  return m_makers.contains(language);
}

}  // namespace hilite
