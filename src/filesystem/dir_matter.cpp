// Matter (an application's resource files) chosen by the locale and schema of a text context.
#include <algorithm>

#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "text/locale_schema.h"
#include "text/string_table.h"

namespace file::dir {

array<path> system::matter_candidate(const path& base, const string& locale, const string& schema) {
  array<path> candidates;
  candidates.add(base / locale / schema);
  return candidates;
}

path system::matter_path(quelm::str_context& context, const path& base, const path& name) {
  const auto& pairs = context.get_locale_schema();
  path last;
  const auto attempt = [&](const string& locale, const string& schema) {
    const array<path> candidates = matter_candidate(base, locale, schema);
    for (int i = 0; i < candidates.get_count(); ++i) {
      last = candidates[i] / name;
      if (matter_exists(last, get_app())) return true;
    }
    return false;
  };
  if (attempt(pairs.m_current_locale.to_string(), pairs.m_current_schema.to_string())) return last;
  // The two lists are walked together; a schema list shorter than the locale list ends the walk
  // instead of reading past its end.
  const int count = std::min(pairs.m_locales.get_count(), pairs.m_schemas.get_count());
  for (int i = 0; i < count; ++i) {
    if (attempt(pairs.m_locales[i].to_string(), pairs.m_schemas[i].to_string())) return last;
  }
  if (attempt("en", "en")) return last;
  attempt("se", "se");
  return last;
}

path system::matter_locate(quelm::str_context& context, const string& name, bool folder, const string& root,
                           const string& name_part, quelm::application* app) {
  const auto& pairs = context.get_locale_schema();
  const path base = install_root() / (root.has_char() ? root : string("app")) / "appmatter" /
                    (name_part.has_char() ? name_part : string("main"));
  path last;
  const auto attempt = [&](const string& locale, const string& schema) {
    const array<path> candidates = matter_candidate(base, locale, schema);
    for (int i = 0; i < candidates.get_count(); ++i) {
      last = candidates[i] / name;
      if (folder ? is(last, app) : matter_exists(last, app)) return true;
    }
    return false;
  };
  if (!pairs.m_current_locale.is_empty() &&
      attempt(pairs.m_current_locale.to_string(), pairs.m_current_schema.to_string())) {
    return last;
  }
  const int count = std::min(pairs.m_locales.get_count(), pairs.m_schemas.get_count());
  for (int i = 0; i < count; ++i) {
    if (attempt(pairs.m_locales[i].to_string(), pairs.m_schemas[i].to_string())) return last;
  }
  attempt("en", "en");
  return last;
}

path system::matter_locate_file(const string& name, quelm::application* app) {
  quelm::str_context english(app);
  const path found = matter_locate(english, name, false, string(), string(), app);
  return matter_exists(found, app) ? found : path();
}

bool system::matter_exists(const path& p, quelm::application* app) {
  ::file::system files(app);
  return files.exists(p, app);
}

}  // namespace file::dir
