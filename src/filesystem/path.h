// file::path: a file-system path or URL text kept canonical, with its kind, size, folder flag and
// the start of the part relative to the folder a listing was made of; and the free text helpers
// the path operations are built on.
#pragma once

#include "containers/array.h"
#include "text/string.h"

class id;
class var;

enum e_path : int32 {
  e_path_none = 0,  // constructor argument only: the kind follows from the text
  e_path_file = 1,
  e_path_url = 2,
};

namespace file {

// Both kinds use '/' between components here; '\\' is read as a separator too.
constexpr char path_separator = '/';

class path {
public:
  path() = default;
  explicit path(e_path kind) : m_kind(kind) {}
  path(const string& text, e_path kind, int folder = -1, bool canonicalise = true, int64 size = -1);
  path(const char* text);         // NOLINT: paths are built from texts everywhere
  path(const string& text);       // NOLINT
  path(const char16_t* text);     // NOLINT
  path(const std::u16string& text, e_path kind, int folder = -1);
  path(const id& text, e_path kind = e_path_none, int folder = -1);
  explicit path(const var& value);
  path(const path&) = default;
  path(path&& other) noexcept = default;

  // An entry of an operating-system listing: stored as given, kind file.
  static path path_from_listing(const char16_t* name, int length, int folder, int64 size);
  static path path_from_listing(const string& name, int folder, int64 size);

  path& operator=(const path& other);
  path& operator=(path&& other) noexcept;
  path& move_assign(path& other);
  // Assignment from text: kind from the URL test, metadata reset, folder flag not set.
  path& operator=(const string& text);
  path& operator=(const char* text) { return *this = string(text); }

  path operator/(const path& other) const;
  path operator/(const string& text) const { return *this / path(text); }
  path operator/(const char* text) const { return *this / path(text); }
  path& operator/=(const string& text);
  path& operator/=(const char* text) { return *this /= string(text); }
  path& operator/=(const path& other) { return *this /= other.m_text; }
  path operator+(const string& text) const;
  path operator+(const char* text) const { return *this + string(text); }
  path operator+(const path& other) const;
  path& operator+=(const string& text);
  path& operator+=(const char* text) { return *this += string(text); }

  bool operator==(const path& other) const noexcept { return m_text == other.m_text; }
  bool operator==(const char* text) const noexcept { return m_text == text; }
  std::strong_ordering operator<=>(const path& other) const noexcept { return m_text <=> other.m_text; }

  const string& str() const noexcept { return m_text; }
  const char* c_str() const noexcept { return m_text.c_str(); }
  operator const char*() const noexcept { return m_text.c_str(); }  // NOLINT
  bool is_empty() const noexcept { return m_text.is_empty(); }
  bool has_char() const noexcept { return m_text.has_char(); }
  strsize get_length() const noexcept { return m_text.get_length(); }
  void to_string(string& text) const { text = m_text; }

  e_path kind() const noexcept { return m_kind; }
  int64 size() const noexcept { return m_size; }
  void set_size(int64 size) noexcept { m_size = size; }
  int folder_flag() const noexcept { return m_folder; }
  void set_folder_flag(int folder) noexcept { m_folder = folder; }
  int relative_start() const noexcept { return m_relative_start; }
  void set_relative_start(int start) noexcept { m_relative_start = start; }

  string name() const;
  path title() const;
  string all_extensions() const;
  string final_extension() const;
  strsize name_index() const;
  path folder() const;
  path folder(int levels) const;
  path& go_up() { return *this = folder(); }
  path& go_up(int levels) { return *this = folder(levels); }
  path sibling(const path& name) const;
  path& set_sibling(const path& name) { return *this = sibling(name); }
  path relative() const;
  void split(array<path>& components) const;
  string component(int index) const;
  void ascendants(array<path>& paths) const;
  void set_kind(e_path kind);
  bool is_relative() const;
  e_path url_kind() const;
  // The path lies at or below the folder (component-wise, both canonical).
  bool is_inside(const path& folder) const;

  // Canonicalises the text in place and sets the kind; true when it ended with a separator
  // (or with a "." or ".." component).
  static bool normalize(string& text, e_path& kind);

private:
  string m_text;
  e_path m_kind = e_path_file;
  int64 m_size = -1;
  int32 m_folder = -1;
  int32 m_relative_start = -1;
};

path operator+(const char* text, const path& p);
path operator+(const string& text, const path& p);

// The canonical text (no kind decided).
string solve_relative(const string& text);
const char* path_name(const char* text);
string path_title(const char* text);
string path_final_extension(const char* text);
string path_all_extensions(const char* text);
// The folder part of a text: for "/a/b" "/a", for "/a" "/", for "a" empty, for a URL's root
// "scheme://host" "scheme://".
string path_folder(const string& text);
bool is_relative_path(const char* text);
// Whether a name from outside (an archive entry, a packed file, a setting, a web answer) names
// something strictly below whatever folder it is joined to: not empty, no root (a leading '/' or
// '\\'), no ':' (drive letters, URLs and archive paths), no ".." component ('/' and '\\' both
// separate), and more than "." components.
bool is_relative_below(const char* name);
// Whether a text names something inside an archive: it holds ".zip:" (in any letter case).
bool is_zip_path(const string& text);
// Whether a text is an http or https address; its scheme may be written in any letter case, as
// schemes are (RFC 3986, 3.1).
bool is_web_address(const string& text);
void append_path_text(string& text, const string& more);

}  // namespace file

bool is_url(const char* text);
