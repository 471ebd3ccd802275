// Matter (an application's resource files) chosen by the locale and schema of a text context.
#include <algorithm>
#include <utility>
#include <vector>

#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "platform/debug/debug.h"
#include "text/escape.h"
#include "quelm/application.h"
#include "quelm/http_face.h"
#include "quelm/session.h"
#include "quelm/datetime_department.h"
#include "values/property_set.h"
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

namespace {

// The (locale, schema) pairs a lookup walks: the current one (when set), the listed ones, and
// ("en", "en").
std::vector<std::pair<string, string>> lookup_pairs(quelm::str_context& context) {
  const auto& pairs = context.get_locale_schema();
  std::vector<std::pair<string, string>> out;
  if (!pairs.m_current_locale.is_empty()) {
    out.emplace_back(pairs.m_current_locale.to_string(), pairs.m_current_schema.to_string());
  }
  // The two lists are walked together; a schema list shorter than the locale list ends the walk
  // instead of reading past its end.
  const int count = std::min(pairs.m_locales.get_count(), pairs.m_schemas.get_count());
  for (int i = 0; i < count; ++i) out.emplace_back(pairs.m_locales[i].to_string(), pairs.m_schemas[i].to_string());
  out.emplace_back("en", "en");
  return out;
}

// The name below the folder, or the empty path when the name would climb out of it (".."
// components, absolute parts) or says nothing: such a name is refused, not resolved elsewhere.
// Below a web address a '?' or '#' would make the rest a query or a fragment, which can climb too.
path matter_below(const path& folder, const string& name) {
  if (!is_relative_below(name)) return path();
  if (folder.kind() == e_path_url && (name.find('?') >= 0 || name.find('#') >= 0)) return path();
  return folder / name;
}

// A text from outside made one relative component chain for a cache path: every ':' becomes
// '_' (a URL's scheme and port), runs of separators one.
string cache_key(string text) {
  text.replace(":", "_");
  while (text.replace("//", "/") > 0) {
  }
  text.trim_left("/\\");
  return text;
}

}  // namespace

// Per user: another user's answers could otherwise send this user's lookups anywhere.
path system::matter_cache_root() { return zelq_roaming() / "cache" / cache_key(install_root().str()); }

path system::matter_cache_file(const string& key, const char* suffix) {
  return matter_below(matter_cache_root(), cache_key(key) + suffix);
}

bool system::matter_read_cache(const path& cache, string& text, quelm::application* app) {
  text = string();
  if (cache.is_empty()) return false;
  ::file::system files(app);
  if (!files.exists(cache, app)) return false;
  text = files.as_string(cache, app);
  return true;
}

void system::matter_write_cache(const path& cache, const string& text, quelm::application* app) {
  if (cache.is_empty()) return;
  ::file::system files(app);
  files.put_contents(cache, text, app);
}

bool system::matter_request(string& answer, const string& request, bool raw, quelm::application* app) {
  answer = string();
  property_set options;
  if (raw) options["raw_http"] = true;
  // A request that names its own server (the built-in address) goes there.
  if (is_web_address(request)) {
    const strsize server_end = request.find('/', request.find("://") + 3);
    if (server_end < 0) return false;
    return datetime::http_get(app, answer, request.left(server_end), request.mid(server_end), options);
  }
  if (m_api_host.is_empty()) {
    OutputDebugStringA("no matter web API host is configured\n");
    return false;
  }
  return datetime::http_get(app, answer, m_api_host, request, options);
}

void system::matter_source_line() {
  OutputDebugStringA(m_bMatterFromHttpCache ? "MATTER m_bMatterFromHttpCache" : "MATTER from file system");
}

path system::matter_search(quelm::str_context& context, const string_array<string>& names, bool folder,
                           const string& root, const string& name_part, bool one_name, bool application_search,
                           path& last_candidate, quelm::application* app) {
  const std::vector<std::pair<string, string>> pairs = lookup_pairs(context);
  if (!m_bMatterFromHttpCache) {
    for (const auto& [locale, schema] : pairs) {
      const array<path> candidates = matter_candidates(app, locale, schema, root, name_part);
      for (int i = 0; i < candidates.get_count(); ++i) {
        // Each candidate is tried with every name before the next candidate.
        for (int n = 0; n < names.get_count(); ++n) {
          const path candidate = matter_below(candidates[i], names[n]);
          if (candidate.is_empty()) continue;
          last_candidate = candidates[i];
          if (folder ? is(candidate, app) : matter_exists(candidate, app)) return candidate;
        }
      }
    }
    return path();
  }

  const auto& current = pairs.front();
  string joined;
  for (int n = 0; n < names.get_count(); ++n) joined += (n > 0 ? "," : "") + names[n];
  const path location_cache = matter_cache_file(current.first + "/" + current.second + "/" + joined, ".map_question");
  string located;
  matter_read_cache(location_cache, located, app);
  located.trim();
  if (located.has_char()) return path(located);

  string list;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const array<path> candidates = matter_candidates(app, pairs[k].first, pairs[k].second, root, name_part);
    // The ("en", "en") candidates of a list of names are asked with its first name only.
    const int name_count = !one_name && k + 1 == pairs.size() ? std::min(1, names.get_count()) : names.get_count();
    for (int i = 0; i < candidates.get_count(); ++i) {
      for (int n = 0; n < name_count; ++n) {
        const path candidate = matter_below(candidates[i], names[n]);
        if (candidate.is_empty()) continue;
        last_candidate = candidates[i];
        if (list.has_char()) list += "|";
        list += candidate.str();
      }
    }
  }
  if (list.is_empty()) return path();
  string request = string("/api/matter/") + (folder ? "query_dir" : "query_file") + "?candidate=" +
                   url_encode(list.c_str());
  if (application_search) {
    request = quelm::web_address(m_built_in_api_host, request);
    OutputDebugStringA(("\n" + request + "\n").c_str());
  }
  string answer;
  matter_request(answer, request, one_name, app);
  answer.trim();
  if (answer.is_empty()) return path();
  matter_write_cache(location_cache, answer, app);
  // The HTTP layer reads this answer before it asks whether the address exists.
  string exists_key = answer;
  exists_key.replace("?", "%19");
  matter_write_cache(matter_below(zelq_roaming() / "cache", cache_key(exists_key) + ".exists_question"), "yes", app);
  return path(answer);
}

path system::matter_locate(quelm::str_context& context, const string& name, bool folder, const string& root,
                           const string& name_part, quelm::application* app) {
  string_array<string> names;
  names.add(name);
  return matter_locate_names(context, names, folder, root, name_part, true, app);
}

path system::matter_locate(quelm::str_context& context, const string_array<string>& names, bool folder,
                           const string& root, const string& name_part, quelm::application* app) {
  return matter_locate_names(context, names, folder, root, name_part, false, app);
}

path system::matter_locate_names(quelm::str_context& context, const string_array<string>& names, bool folder,
                                 const string& root, const string& name_part, bool one_name,
                                 quelm::application* app) {
  if (names.get_count() == 0) return path();
  path last_candidate;
  if (root.has_char() && name_part.has_char()) {
    const path found = matter_search(context, names, folder, root, name_part, one_name, false, last_candidate, app);
    if (found.has_char()) return found;
  }
  const path found = matter_search(context, names, folder, string(), string(), one_name, true, last_candidate, app);
  if (found.has_char()) return found;

  // The session's own matter, then the system's, for what the application does not have.
  quelm::session* session = app != nullptr ? app->get_session() : nullptr;
  quelm::system* owner = app != nullptr ? app->get_system() : nullptr;
  const auto owned = [&](quelm::application* other) {
    path unused;
    return matter_search(context, names, folder, string(), string(), one_name, true, unused, other);
  };
  if (session != nullptr && session != app && owner != nullptr && owner != app) {
    const path from_session = owned(session);
    if (from_session.has_char()) return from_session;
  }
  quelm::application* system_app = owner;
  if (system_app != nullptr && system_app != app && system_app != session) {
    const path from_system = owned(owner);
    if (from_system.has_char()) return from_system;
  }
  // Where the resource would be: not tested.
  return last_candidate.is_empty() ? path() : matter_below(last_candidate, names[0]);
}

listing& system::matter_list(quelm::str_context& context, const string& name, listing& l, quelm::application* app,
                             bool files_only) {
  const path folder = matter_locate(context, name, true, string(), string(), app);
  if (folder.is_empty()) return l;
  if (!m_bMatterFromHttpCache) {
    listing found(this);
    found.set_request(folder, false, true, !files_only);
    ls(app, found);
    for (int i = 0; i < found.get_size(); ++i) l.add(found[i]);
    return l;
  }
  const path cache = matter_cache_file(folder.str() + "/list_dir.list_dir", "");
  string text;
  if (!matter_read_cache(cache, text, app)) {
    string dir = folder.str();
    const strsize cut = dir.find_ci("/matter/");
    if (cut >= 0) dir = dir.substr(cut);
    // A failed request is no answer: nothing is cached, so the next listing asks again.
    if (matter_request(text, string("/api/matter/list_dir?dir=") + url_encode(dir.c_str()), true, app)) {
      matter_write_cache(cache, text, app);
    }
  }
  string_array<string> lines;
  lines.add_lines(text, false);
  for (int i = 0; i < lines.get_count(); ++i) {
    string line = lines[i];
    const bool is_folder = line.ends_with("/");
    if (is_folder && files_only) continue;
    while (line.ends_with("/")) line = line.left(line.get_length() - 1);
    path entry = matter_below(folder, line);
    if (entry.is_empty()) continue;
    entry.set_folder_flag(is_folder ? 1 : 0);
    l.add(entry);
  }
  return l;
}

namespace {

// The application's session texts, else the English ones.
template <class Use>
listing& with_text_context(quelm::application* app, Use use) {
  quelm::session* s = app != nullptr ? app->get_session() : nullptr;
  if (s != nullptr && s->get_text_context() != nullptr) return use(*s->get_text_context());
  quelm::str_context english(app);
  return use(english);
}

}  // namespace

listing& system::matter_ls_file(quelm::application* app, const string& name, listing& l) {
  return with_text_context(app, [&](quelm::str_context& context) -> listing& {
    return matter_list(context, name, l, app, false);
  });
}

listing& system::matter_ls_dir(quelm::application* app, const string& name, listing& l) {
  return with_text_context(app, [&](quelm::str_context& context) -> listing& {
    return matter_list(context, name, l, app, m_bMatterFromHttpCache);
  });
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
