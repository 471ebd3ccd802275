// The syntax-colouring parser factory.
#include "quelm/hilite_parser.h"

#include "multithreading/single_lock.h"

namespace hilite {

void ParserFactory::register_parser(const char* language, parser_maker maker) {
  if (language == nullptr) return;
  smart_pointer<Parser> gone;
  single_lock lock(&m_lock);
  if (const auto made = m_parsers.find(language); made != m_parsers.end()) {
    gone = made->second;
    m_parsers.erase(made);
  }
  if (maker == nullptr) {
    m_makers.erase(language);
  } else {
    m_makers[language] = maker;
  }
}

Parser* ParserFactory::get_parser(const char* language) {
  parser_maker maker = nullptr;
  {
    single_lock lock(&m_lock);
    if (language == nullptr) return nullptr;
    if (const auto made = m_parsers.find(language); made != m_parsers.end()) return made->second.get();
    const auto found = m_makers.find(language);
    if (found == m_makers.end()) return nullptr;
    maker = found->second;
  }
  // Made outside the lock: a maker may register further parsers, and reads files.
  smart_pointer<Parser> made(maker(get_app()));
  if (made.is_null()) return nullptr;
  single_lock lock(&m_lock);
  // Two threads that asked at once keep the first parser made; the other is released.
  const auto kept = m_parsers.try_emplace(language, made).first;
  return kept->second.get();
}

bool ParserFactory::has_parser(const char* language) {
  if (language == nullptr) return false;
  single_lock lock(&m_lock);
  return m_makers.contains(language);
}

}  // namespace hilite
