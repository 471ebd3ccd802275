// City database: binary city files, rebuilding from the JSON city list, searches and cache.
#include "values/city.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "object_model/module.h"
#include "object_model/whole_file.h"
#include "values/json.h"
#include "values/property_set.h"
#include "values/var.h"

namespace city_files {

void write_varint(std::string& out, int64 value) {
  const bool negative = value < 0;
  // The magnitude of the most negative value still fits the unsigned word.
  uint64 magnitude = negative ? ~static_cast<uint64>(value) + 1 : static_cast<uint64>(value);
  unsigned char bytes[8];
  int n = 0;
  while (magnitude != 0) {
    bytes[n++] = static_cast<unsigned char>(magnitude & 0xFF);
    magnitude >>= 8;
  }
  out.push_back(static_cast<char>(n | (negative ? 0x40 : 0)));
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

void write_string(std::string& out, const char* text, strsize length) {
  if (length < 255) {
    out.push_back(static_cast<char>(length));
  } else if (length <= 65533) {
    out.push_back(static_cast<char>(0xFF));
    write_varint(out, length);
  } else {
    out.push_back(static_cast<char>(0xFF));
    write_varint(out, 65535);
    write_varint(out, length);
  }
  out.append(text, static_cast<std::size_t>(length));
}

int64 reader::read_varint(int max_bytes) {
  if (m_failed || m_p >= m_end) {
    m_failed = true;
    return 0;
  }
  const unsigned header = static_cast<unsigned char>(*m_p++);
  const int n = static_cast<int>(header & 0x3F);
  const bool negative = (header & 0x40) != 0;
  if (n > 8 || n > max_bytes || remaining() < static_cast<std::size_t>(n)) {
    m_failed = true;
    return 0;
  }
  uint64 magnitude = 0;
  for (int i = 0; i < n; ++i) magnitude |= static_cast<uint64>(static_cast<unsigned char>(*m_p++)) << (8 * i);
  // A magnitude that the signed target cannot hold is damage, not a value.
  const uint64 limit = max_bytes >= 8 ? static_cast<uint64>(INT64_MAX) : (uint64{1} << (8 * max_bytes - 1)) - 1;
  if (magnitude > limit + (negative ? 1 : 0)) {
    m_failed = true;
    return 0;
  }
  return negative ? static_cast<int64>(~magnitude + 1) : static_cast<int64>(magnitude);
}

string reader::read_string() {
  if (m_failed || m_p >= m_end) {
    m_failed = true;
    return string();
  }
  int64 length = static_cast<unsigned char>(*m_p++);
  if (length == 255) {
    length = read_varint(8);
    if (length == 65535) length = read_varint(8);
  }
  if (m_failed || length < 0 || static_cast<uint64>(length) > remaining() || length > INT32_MAX) {
    m_failed = true;
    return string();
  }
  string s(m_p, static_cast<strsize>(length));
  m_p += length;
  return s;
}

double reader::read_double() {
  if (m_failed || remaining() < 8) {
    m_failed = true;
    return 0.0;
  }
  double d;
  std::memcpy(&d, m_p, 8);  // little-endian on every target
  m_p += 8;
  return d;
}

namespace {

// Reads the count and the elements. The count is checked against the bytes left (each element
// takes at least min_bytes) before the array is sized, so a damaged count cannot demand memory
// the file could never fill.
template <class ARRAY, class READ>
bool load_array(const char* path, ARRAY& a, std::size_t min_bytes, READ read_one) {
  try {
    std::string bytes;
    if (!read_whole_file(path, bytes)) return false;
    reader r(bytes.data(), bytes.data() + bytes.size());
    const int64 count = r.read_varint(4);
    if (r.failed() || count < 0 || count > INT32_MAX || static_cast<uint64>(count) > r.remaining() / min_bytes)
      return false;
    a.set_size(static_cast<int>(count));
    int i = 0;
    for (; i < count && !r.failed(); ++i) {
      auto value = read_one(r);
      if (r.failed()) break;
      a.element_at(i) = value;
    }
    return i == count && !r.failed();
  } catch (...) {
    return false;
  }
}

}  // namespace

bool load_string_array_file(const char* path, array<string>& a) {
  return load_array(path, a, 1, [](reader& r) { return r.read_string(); });
}

bool load_int64_array_file(const char* path, array<int64>& a) {
  return load_array(path, a, 1, [](reader& r) { return r.read_varint(8); });
}

bool load_double_array_file(const char* path, array<double>& a) {
  return load_array(path, a, 8, [](reader& r) { return r.read_double(); });
}

bool save_string_array_file(const char* path, const array<string>& a) {
  std::string out;
  write_varint(out, a.get_size());
  for (int i = 0; i < a.get_size(); ++i) write_string(out, a.element_at(i).c_str(), a.element_at(i).get_length());
  return replace_whole_file(path, out);
}

bool save_int64_array_file(const char* path, const array<int64>& a) {
  std::string out;
  write_varint(out, a.get_size());
  for (int i = 0; i < a.get_size(); ++i) write_varint(out, a.element_at(i));
  return replace_whole_file(path, out);
}

bool save_double_array_file(const char* path, const array<double>& a) {
  std::string out;
  write_varint(out, a.get_size());
  for (int i = 0; i < a.get_size(); ++i) {
    char bytes[8];
    const double d = a.element_at(i);
    std::memcpy(bytes, &d, 8);
    out.append(bytes, 8);
  }
  return replace_whole_file(path, out);
}

}  // namespace city_files

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(const char* text) {
  std::string s(text != nullptr ? text : "");
  for (char& c : s) c = ascii_lower(c);
  return s;
}

bool equals_ci(const char* a, const char* b) { return lower_ascii(a) == lower_ascii(b); }

void replace_all(std::string& s, const char* from, const char* to) {
  const std::size_t from_length = std::strlen(from);
  const std::size_t to_length = std::strlen(to);
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to_length))
    s.replace(at, from_length, to);
}

bool is_blank_line(const char* begin, const char* end) {
  for (const char* p = begin; p < end; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\f' && *p != '\v') return false;
  return true;
}

}  // namespace

city_database::city_database(const string& folder, list_source source)
    : m_folder(folder), m_source(std::move(source)) {}

city_database::~city_database() = default;

string city_database::default_folder() {
  return zelq_roaming_system_folder();
}

string city_database::make_key(const char* city, const char* country) {
  std::string key = lower_ascii(city);
  key += ", ";
  key += lower_ascii(country);
  return string(key.c_str(), static_cast<strsize>(key.size()));
}

string city_database::path_of(const char* file) const {
  string path(m_folder);
  if (path.get_length() > 0 && path.c_str()[path.get_length() - 1] != '/') path += "/";
  path += file;
  return path;
}

bool city_database::is_loaded() const {
  const int n = m_names.get_size();
  return n > 1 && m_keys.get_size() == n && m_ids.get_size() == n && m_longitudes.get_size() == n &&
         m_latitudes.get_size() == n;
}

void city_database::clear_arrays() {
  m_names.remove_all();
  m_keys.remove_all();
  m_ids.remove_all();
  m_longitudes.remove_all();
  m_latitudes.remove_all();
}

void city_database::rebuild_from(const string& text) {
  const char* p = text.c_str();
  const char* end = p + text.get_length();
  while (p < end) {
    const char* line_end = p;
    while (line_end < end && *line_end != '\n' && *line_end != '\r') ++line_end;
    // A blank line (such as the one after the list's final line break) is no city.
    if (!is_blank_line(p, line_end)) {
      property_set set;
      const char* cursor = p;
      json::parse(set, cursor, line_end);
      string name = set["name"].get_string();
      name += ", ";
      name += set["country"].get_string();
      double longitude = 0.0;
      double latitude = 0.0;
      if (const property* coord = set.find("coord");
          coord != nullptr && coord->get_value().get_type() == var::type_propset) {
        const property_set& c = coord->propset();
        if (const property* lon = c.find("lon")) longitude = lon->get_double();
        if (const property* lat = c.find("lat")) latitude = lat->get_double();
      }
      const property* id_property = set.find("_id");
      const int64 id = id_property != nullptr ? id_property->int64(0) : 0;
      std::string key = lower_ascii(name.c_str());
      m_names.add(name);
      m_keys.add(string(key.c_str(), static_cast<strsize>(key.size())));
      m_ids.add(id);
      m_longitudes.add(longitude);
      m_latitudes.add(latitude);
    }
    // A line ends at "\n", "\r\n" or "\r".
    p = line_end;
    if (p < end && *p == '\r') {
      ++p;
      if (p < end && *p == '\n') ++p;
    } else if (p < end) {
      ++p;
    }
  }
}

void city_database::load_cities() {
  single_lock lock(&m_city_mutex);
  if (is_loaded()) return;
  const string names = path_of(names_file);
  const string keys = path_of(keys_file);
  const string ids = path_of(ids_file);
  const string lons = path_of(longitudes_file);
  const string lats = path_of(latitudes_file);
  try {
    city_files::load_string_array_file(names, m_names);
    city_files::load_string_array_file(keys, m_keys);
    city_files::load_int64_array_file(ids, m_ids);
    city_files::load_double_array_file(lons, m_longitudes);
    city_files::load_double_array_file(lats, m_latitudes);
  } catch (...) {
  }
  if (is_loaded()) return;
  try {
    for (const string* path : {&names, &keys, &ids, &lons, &lats}) std::remove(path->c_str());
    clear_arrays();
  } catch (...) {
  }
  string text;
  try {
    if (!m_source || !m_source(text)) return;
  } catch (...) {
    return;
  }
  if (text.get_length() == 0) return;
  try {
    rebuild_from(text);
  } catch (...) {
    // Half a list would count as loaded and never be read again: the database stays empty so
    // the next call tries again.
    clear_arrays();
    throw;
  }
  city_files::save_string_array_file(names, m_names);
  city_files::save_string_array_file(keys, m_keys);
  city_files::save_int64_array_file(ids, m_ids);
  city_files::save_double_array_file(lons, m_longitudes);
  city_files::save_double_array_file(lats, m_latitudes);
}

int city_database::find_key(const std::string& key, bool prefix) const {
  const int n = m_keys.get_size();
  for (int i = 0; i < n; ++i) {
    const string& k = m_keys.element_at(i);
    const std::size_t length = static_cast<std::size_t>(k.get_length());
    if (prefix ? length >= key.size() && std::memcmp(k.c_str(), key.data(), key.size()) == 0
               : length == key.size() && std::memcmp(k.c_str(), key.data(), length) == 0)
      return i;
  }
  return -1;
}

int city_database::search_city(const char* city, const char* country, string& name, int64& id, double& latitude,
                               double& longitude, bool prefix) {
  load_cities();
  const char* c = city != nullptr ? city : "";
  const char* k = country != nullptr ? country : "";
  if (equals_ci(c, "Cologne") && equals_ci(k, "DE"))
    c = "Koeln";
  else if (equals_ci(c, "Washington DC"))
    c = "Washington, D. C.";
  const string key_text = make_key(c, k);
  const std::string key(key_text.c_str(), static_cast<std::size_t>(key_text.get_length()));
  int i = find_key(key, prefix);
  if (i < 0) {
    std::string plain = key;
    replace_all(plain, "'", "");
    i = find_key(plain, prefix);
  }
  if (i < 0) {
    std::string folded = key;
    static const char* const pairs[][2] = {
        {"st.", "saint"}, {"s\xC3\xA3o", "sao"}, {"\xC5\xBE", "z"},  {"\xC3\xA1", "a"}, {"\xC3\xA0", "a"},
        {"\xC3\xA4", "a"}, {"\xC3\xA9", "e"},      {"\xC3\xA8", "e"}, {"\xC3\xAB", "e"}, {"\xC3\xAD", "i"},
        {"\xC3\xAC", "i"}, {"\xC3\xAF", "i"},      {"\xC3\xB3", "o"}, {"\xC3\xB2", "o"}, {"\xC3\xB6", "o"},
        {"\xC3\xBA", "u"}, {"\xC3\xB9", "u"},      {"\xC3\xBC", "u"},
    };
    for (const auto& pair : pairs) replace_all(folded, pair[0], pair[1]);
    i = find_key(folded, prefix);
  }
  if (i < 0) return -1;
  name = m_names.element_at(i);
  id = m_ids.element_at(i);
  latitude = m_latitudes.element_at(i);
  longitude = m_longitudes.element_at(i);
  return i;
}

int city_database::search_city_text(const char* text, string& name, int64& id, double& latitude, double& longitude) {
  const std::string whole(text != nullptr ? text : "");
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = whole.find(',', start);
    string part(whole.c_str() + start,
                static_cast<strsize>((comma == std::string::npos ? whole.size() : comma) - start));
    part.trim();
    if (part.get_length() > 0) parts.emplace_back(part.c_str(), static_cast<std::size_t>(part.get_length()));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  const int n = static_cast<int>(parts.size());
  if (n == 0) return -1;
  if (n == 1) return search_city(whole.c_str(), "", name, id, latitude, longitude, true);
  const std::string& country = parts.back();
  for (bool prefix : {false, true}) {
    for (int k = n - 1; k >= 1; --k) {
      std::string city = parts[0];
      for (int j = 1; j < k; ++j) city += ", " + parts[static_cast<std::size_t>(j)];
      const int i = search_city(city.c_str(), country.c_str(), name, id, latitude, longitude, prefix);
      if (i >= 0) return i;
    }
  }
  return -1;
}

openweather_city* city_database::find_city(const char* text) {
  // Callers on several threads share the cache, so it has its own lock.
  single_lock lock(&m_cache_mutex);
  std::unique_ptr<openweather_city>& slot = m_cache[std::string(text != nullptr ? text : "")];
  if (!slot) {
    auto record = std::make_unique<openweather_city>();
    record->index = search_city_text(text, record->name, record->id, record->latitude, record->longitude);
    slot = std::move(record);
  }
  return slot.get();
}
