// The path value: canonicalisation, joins and the parts of a path.
#include "filesystem/path.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "text/id.h"
#include "text/string_convert.h"
#include "values/var.h"

namespace {

// Brings path and URL texts into one canonical form and takes them apart again. Construction from
// text runs through path::normalize into canonicalise, which writes '/' for either separator,
// resolves "." and ".." and keeps scheme and host out of the components. The joins build a raw
// text and construct a path from it, so ".." in the right part is resolved against the whole.
// Names from a listing skip this step and stay as they were reported. Beside its text a path
// carries a kind, a size and a folder flag: 1 folder, 0 file, -1 unknown.
bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-' || c == '+';
}

// Length of a "scheme:" + two separators prefix (a scheme of two or more characters), 0 when the
// text does not start so.
std::size_t url_scheme_length(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_scheme_char(text[i])) ++i;
  if (i < 2 || i + 2 >= text.size() || text[i] != ':') return 0;
  if (!is_separator(text[i + 1]) || !is_separator(text[i + 2])) return 0;
  return i + 3;
}

// Resolves the components of a slash-separated text: "." and empty components go, ".." takes off
// the component before it and is dropped when there is none, so no ".." remains and nothing
// climbs above the start. ended is set when the text ended with a separator, "." or "..".
void resolve_components(std::string_view text, std::vector<std::string_view>& kept, bool& ended) {
  std::size_t i = 0;
  ended = false;
  // The bound is inclusive so that a text ending in a separator yields one last empty part, which
  // sets ended. "a/./b/../c/" keeps "a" and "c" with ended true. The kept parts are views into
  // text and must not outlive it.
  while (i <= text.size()) {
    std::size_t j = i;
    while (j < text.size() && !is_separator(text[j])) ++j;
    const std::string_view part = text.substr(i, j - i);
    const bool last = j >= text.size();
    if (part.empty() || part == ".") {
      if (last) ended = !text.empty() && (part == "." || is_separator(text.back()));
    } else if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      if (last) ended = true;
    } else {
      kept.push_back(part);
      if (last) ended = false;
    }
    i = j + 1;
  }
}

// Components are written without a trailing separator; ended is what remains of it and later
// becomes the folder flag.
struct canonical {
  std::string text;
  bool ended = false;
  bool url = false;
};

// `as_url` false reads the text as a file path even where it starts like a URL.
canonical canonicalise(std::string_view in, bool as_url = true) {
  canonical out;
  const std::size_t scheme = as_url ? url_scheme_length(in) : 0;
  if (scheme != 0) {
    out.url = true;
    out.text.assign(in.substr(0, scheme - 2));
    out.text.append("//");
    std::size_t host_end = scheme;
    while (host_end < in.size() && !is_separator(in[host_end])) ++host_end;
    out.text.append(in.substr(scheme, host_end - scheme));
    if (host_end >= in.size()) {
      out.ended = host_end == scheme;
      return out;
    }
    // The query and fragment are data, not components.
    std::size_t tail = in.find_first_of("?#", host_end);
    if (tail == std::string_view::npos) tail = in.size();
    std::vector<std::string_view> kept;
    resolve_components(in.substr(host_end + 1, tail - host_end - 1), kept, out.ended);
    if (tail == host_end + 1) out.ended = true;
    for (const std::string_view part : kept) {
      out.text.push_back('/');
      out.text.append(part);
    }
    if (tail < in.size()) {
      if (out.ended && tail != in.size()) out.text.push_back('/');
      out.text.append(in.substr(tail));
      out.ended = false;
    }
    return out;
  }
  if (in.empty()) return out;
  const bool absolute = is_separator(in.front());
  std::vector<std::string_view> kept;
  // Only one leading separator is cut off here; further ones are empty components and vanish, so
  // "//a/b" becomes "/a/b".
  resolve_components(absolute ? in.substr(1) : in, kept, out.ended);
  if (absolute && in.size() == 1) out.ended = true;
  if (absolute) out.text.push_back('/');
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k != 0) out.text.push_back('/');
    out.text.append(kept[k]);
  }
  return out;
}

string trimmed_left(const string& text) {
  strsize i = 0;
  while (i < text.get_length() && is_separator(text[i])) ++i;
  return i == 0 ? text : text.mid(i);
}

}  // namespace

bool is_url(const char* text) {
  if (text == nullptr) return false;
  const char* p = text;
  while (is_scheme_char(*p) && *p != '+') ++p;
  if (p - text < 2 || *p != ':') return false;
  ++p;
  if (!is_separator(*p)) return false;
  ++p;
  if (is_separator(*p)) ++p;
  while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '.' ||
         *p == ':' || *p == '@' || *p == '_' || *p == '-') {
    ++p;
  }
  return *p == '\0' || is_separator(*p);
}

namespace file {

bool path::normalize(string& text, e_path& kind) {
  const std::string_view in(text.view());
  canonical out = canonicalise(in);
  // kind is purely an output: the value passed in is overwritten by what the text reads as.
  kind = out.url ? e_path_url : e_path_file;
  if (out.text != in) text.assign(out.text.data(), static_cast<strsize>(out.text.size()));
  return out.ended;
}

path::path(const string& text, e_path kind, int folder, bool canonicalise_text, int64 size)
    : m_text(text), m_kind(kind != e_path_none ? kind : (is_url(text) ? e_path_url : e_path_file)), m_size(size),
      m_folder(folder) {
  if (canonicalise_text) {
    // Canonicalisation replaces the kind chosen above, so a given kind stands only when
    // canonicalise_text is false. A trailing separator turns any given folder flag into 1; its
    // absence leaves the flag alone.
    if (normalize(m_text, m_kind)) m_folder = 1;
  }
}

path::path(const char* text) : path(string(text != nullptr ? text : ""), e_path_none) {}
path::path(const string& text) : path(text, e_path_none) {}
path::path(const char16_t* text) : path(str::from_utf16_count(text, -1), e_path_none) {}
path::path(const std::u16string& text, e_path kind, int folder)
    : path(str::from_utf16_count(text.c_str(), static_cast<strsize>(text.size())), kind, folder) {}
path::path(const id& text, e_path kind, int folder) : path(text.to_string(), kind, folder) {}
path::path(const var& value) : path(value.get_string(), e_path_none) {}

path path::path_from_listing(const char16_t* name, int length, int folder, int64 size) {
  return path(str::from_utf16_count(name, length), e_path_file, folder, false, size);
}

path path::path_from_listing(const string& name, int folder, int64 size) {
  // The false turns canonicalisation off: the name stays exactly as listed, a name that looks like
  // a URL stays a file path, and the given folder flag stands.
  return path(name, e_path_file, folder, false, size);
}

path& path::operator=(const path& other) {
  if (this != &other) {
    m_text = other.m_text;
    m_kind = other.m_kind;
    m_size = other.m_size;
    m_folder = other.m_folder;
    m_relative_start = other.m_relative_start;
  }
  return *this;
}

path& path::operator=(path&& other) noexcept {
  if (this != &other) {
    m_text = std::move(other.m_text);
    // The source is explicitly emptied, so a moved-from path reads as an empty one.
    other.m_text = string();
    m_kind = other.m_kind;
    m_size = other.m_size;
    m_folder = other.m_folder;
    m_relative_start = other.m_relative_start;
  }
  return *this;
}

path& path::move_assign(path& other) { return *this = std::move(other); }

path& path::operator=(const string& text) {
  m_size = -1;
  m_folder = -1;
  m_relative_start = -1;
  m_text = text;
  e_path decided = e_path_file;
  // The result is dropped: after assigning "a/" the folder flag stays -1, whereas constructing
  // from "a/" sets it to 1.
  normalize(m_text, decided);
  m_kind = is_url(text) ? e_path_url : e_path_file;
  return *this;
}

path path::operator/(const path& other) const {
  if (m_text.is_empty()) return other;
  string joined = m_text;
  if (m_text.ends_with("://")) {
    joined.append(other.m_text);
  } else if (m_kind == e_path_file && other.m_kind == e_path_url) {
    // Below a folder a text that reads as a URL is a relative path: its query is no place for ".."
    // components that would climb out of the folder.
    const string right = trimmed_left(other.m_text);
    const canonical relative =
        canonicalise(right.view(), false);
    joined.append_char(path_separator);
    joined.append(string(relative.text));
  } else {
    joined.append_char(path_separator);
    joined.append(trimmed_left(other.m_text));
  }
  // The flag comes from the right operand, since that names the result. The constructor resolves
  // the joined text, so "/a" / "../b" gives "/b".
  return path(joined, m_kind, other.m_folder);
}

path& path::operator/=(const string& text) {
  string joined = m_text;
  if (m_text.ends_with("://")) {
    joined.append(text);
  } else {
    joined.append_char(path_separator);
    joined.append(trimmed_left(text));
  }
  *this = path(joined, m_kind, -1);
  m_folder = -1;
  return *this;
}

path path::operator+(const string& text) const {
  string joined = m_text;
  // Text is added to the name itself, "a/b" + ".txt" giving "a/b.txt". Canonicalisation removed a
  // folder's trailing separator, so it is put back first: path("a/") + "x" gives "a/x".
  if (m_folder == 1) joined.append_char(path_separator);
  joined.append(text);
  path result(joined, m_kind, -1);
  result.m_folder = -1;
  return result;
}

path path::operator+(const path& other) const {
  path result(m_text + other.m_text, m_kind, -1);
  result.m_folder = -1;
  return result;
}

path& path::operator+=(const string& text) {
  m_text.append(trimmed_left(text));
  e_path decided = m_kind;
  normalize(m_text, decided);
  return *this;
}

path operator+(const char* text, const path& p) { return path(string(text) + p.str()); }
path operator+(const string& text, const path& p) { return path(text + p.str()); }

strsize path::name_index() const {
  const strsize slash = m_text.rfind(path_separator);
  return slash < 0 ? 0 : slash + 1;
}

string path::name() const { return m_text.mid(name_index()); }
path path::title() const { return path(path_title(m_text)); }
string path::all_extensions() const { return path_all_extensions(m_text); }
string path::final_extension() const { return path_final_extension(m_text); }

path path::folder() const {
  path result(path_folder(m_text), m_kind, -1);
  result.m_folder = -1;
  return result;
}

path path::folder(int levels) const {
  path result = *this;
  // Too many levels do no harm: "/a" goes to "/", then to the empty path, which stays empty.
  for (int i = 0; i < levels; ++i) result = result.folder();
  return result;
}

path path::sibling(const path& name) const {
  string text = path_folder(m_text);
  // A bare name's sibling stays a bare name, never one at the root.
  if (text.has_char() && !text.ends_with("/")) text.append_char(path_separator);
  text.append(trimmed_left(name.m_text));
  return path(text);
}

path path::relative() const {
  const strsize start = m_relative_start < 0 ? 0 : m_relative_start;
  // An unset start (-1) gives the whole text, and a start past the end an empty path.
  return path(m_text.mid(start < m_text.get_length() ? start : m_text.get_length()));
}

void path::split(array<path>& components) const {
  if (m_text == "/") {
    components.add(path("/"));
    return;
  }
  string rest = m_text;
  const strsize colon = m_text.find(':');
  if (colon >= 1 && m_text.get_length() >= colon + 3 && m_text[colon + 1] == '/' && m_text[colon + 2] == '/') {
    components.add(path(m_text.left(colon + 3)));
    rest = m_text.mid(colon + 3);
  }
  const bool rooted = rest.has_char() && is_separator(rest[0]);
  bool first = true;
  strsize i = 0;
  while (i < rest.get_length()) {
    while (i < rest.get_length() && is_separator(rest[i])) ++i;
    strsize j = i;
    while (j < rest.get_length() && !is_separator(rest[j])) ++j;
    if (j > i) {
      string piece = rest.mid(i, j - i);
      // The root slash stays with the first component, "/a/b" giving "/a" and "b", so that
      // ascendants can rebuild an absolute path.
      if (first && rooted) piece = string("/") + piece;
      components.add(path(piece));
      first = false;
    }
    i = j;
  }
}

string path::component(int index) const {
  array<path> parts;
  split(parts);
  // Negative indexes count from the end, -1 being the last component. Whatever is still out of
  // range gives an empty string.
  if (index < 0) index += parts.get_size();
  if (index < 0 || index >= parts.get_size()) return string();
  return parts.element_at(index).str();
}

void path::ascendants(array<path>& paths) const {
  array<path> parts;
  split(parts);
  for (int i = 0; i < parts.get_size(); ++i) {
    if (i == 0) {
      paths.add(parts.element_at(0));
    } else {
      path next = paths.element_at(paths.get_size() - 1);
      next /= parts.element_at(i).str();
      paths.add(next);
    }
  }
}

void path::set_kind(e_path kind) {
  if (kind == m_kind) return;
  e_path decided = kind;
  // normalize overwrites decided with the kind it detects, so the requested kind is stored
  // afterwards.
  if (normalize(m_text, decided)) m_folder = 1;
  m_kind = kind;
}

bool path::is_relative() const { return is_relative_path(m_text); }
e_path path::url_kind() const { return is_url(m_text) ? e_path_url : e_path_file; }

bool path::is_inside(const path& folder) const {
  const string& base = folder.m_text;
  if (base.is_empty()) return false;
  if (!m_text.begins(base)) return false;
  if (m_text.get_length() == base.get_length()) return true;
  // The match must end at a separator: "/ab" is not inside "/a". A folder is inside itself, and an
  // empty folder holds nothing.
  return base.ends_with("/") || m_text[base.get_length()] == '/';
}

string solve_relative(const string& text) {
  string result = text;
  e_path kind = e_path_file;
  path::normalize(result, kind);
  return result;
}

const char* path_name(const char* text) {
  if (text == nullptr) return "";
  const char* name = text;
  for (const char* p = text; *p != '\0'; ++p) {
    // The result points into the caller's text and lives no longer than it. A text ending in a
    // separator has an empty name.
    if (is_separator(*p)) name = p + 1;
  }
  return name;
}

string path_title(const char* text) {
  const char* name = path_name(text);
  // The title stops at the first dot: "a.tar.gz" gives "a", and ".profile" an empty title. For the
  // same "a.tar.gz" path_final_extension gives "gz" and path_all_extensions "tar.gz".
  const char* dot = name;
  while (*dot != '\0' && *dot != '.') ++dot;
  return string(name, static_cast<strsize>(dot - name));
}

string path_final_extension(const char* text) {
  const char* name = path_name(text);
  const char* dot = nullptr;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '.') dot = p;
  }
  return dot == nullptr ? string() : string(dot + 1);
}

string path_all_extensions(const char* text) {
  const char* name = path_name(text);
  while (*name != '\0' && *name != '.') ++name;
  return *name == '\0' ? string() : string(name + 1);
}

string path_folder(const string& text) {
  if (text.is_empty()) return string();
  strsize root = -1;
  const strsize colon = text.find(':');
  if (colon >= 1 && text.find('/') == colon + 1) {
    root = text.find('/', colon + 2);
    if (root == colon + 2 && text.get_length() == root + 1) return string();
  }
  strsize end = text.get_length();
  // One trailing separator is passed over, so "a/b/" has the parent "a", as "a/b" has.
  if (end > 1 && is_separator(text[end - 1])) --end;
  strsize n = -1;
  for (strsize i = end - 1; i >= 0; --i) {
    if (is_separator(text[i])) {
      n = i;
      break;
    }
  }
  // The root folder is a folder of its own: "/a" lies in "/".
  if (n == 0 && is_separator(text[0]) && end > 1) return string("/");
  if (n < 0) return string();
  if (n == root) ++n;
  return text.left(n);
}

bool is_relative_path(const char* text) {
  if (text == nullptr || text[0] == '\0') return true;
  if (text[0] == '/' || text[0] == '\\') return false;
  for (int i = 0; i < 10 && text[i] != '\0'; ++i) {
    if (text[i] == ':') return false;
  }
  return true;
}

bool is_relative_below(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\') return false;
  bool names_something = false;
  const char* start = name;
  // The loop has no end condition because the terminator is handled as a separator, so the last
  // component gets the same checks. "a/./b" passes; "a/../b" fails although it would stay below,
  // and "./" fails because it names nothing.
  for (const char* at = name;; ++at) {
    if (*at == ':') return false;
    if (*at == '/' || *at == '\\' || *at == '\0') {
      const std::size_t length = static_cast<std::size_t>(at - start);
      if (length == 2 && start[0] == '.' && start[1] == '.') return false;
      if (length > 0 && !(length == 1 && start[0] == '.')) names_something = true;
      if (*at == '\0') return names_something;
      start = at + 1;
    }
  }
}

namespace {

bool is_plain_part(const char* part, std::size_t length, const char* also_refused) {
  if (length == 0 || (length == 1 && part[0] == '.') || (length == 2 && part[0] == '.' && part[1] == '.')) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = part[i];
    // Length is counted, not found by a terminator, so an embedded '\0' is seen and refused; C
    // functions would stop at it and use a shorter name than the one checked.
    if (c == '/' || c == '\\' || c == '\0' || std::strchr(also_refused, c) != nullptr) return false;
  }
  return true;
}

}  // namespace

bool is_plain_name(const string& name, const char* also_refused) {
  return is_plain_part(name.c_str(), static_cast<std::size_t>(name.get_length()), also_refused != nullptr ? also_refused : "");
}

bool is_plain_path(const string& name, const char* also_refused) {
  const char* text = name.c_str();
  const auto length = static_cast<std::size_t>(name.get_length());
  if (also_refused == nullptr) also_refused = "";
  std::size_t start = 0;
  // The end of the text counts as a separator, and empty parts are refused: "a/b" passes, while
  // "", "/a", "a/" and "a//b" fail.
  for (std::size_t at = 0; at <= length; ++at) {
    if (at < length && text[at] != '/') continue;
    if (!is_plain_part(text + start, at - start, also_refused)) return false;
    start = at + 1;
  }
  return true;
}

// No separator is put between the two: "a/" with "/b" gives "a/b". The result is not
// canonicalised.
void append_path_text(string& text, const string& more) { text.append(trimmed_left(more)); }

// The mark may stand anywhere and in either case, as in "x.ZIP:inner".
bool is_zip_path(const string& text) { return text.find_ci(".zip:") >= 0; }

bool is_web_address(const string& text) { return text.begins_ci("http://") || text.begins_ci("https://"); }

}  // namespace file
