// City database: binary city files, rebuilding from the JSON city list, searches and cache.
#include "values/city.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "object_model/module.h"
#include "object_model/whole_file.h"
#include "text/str.h"
#include "values/json.h"
#include "values/property_set.h"
#include "values/var.h"
#include "streams/byte_istream.h"
#include "streams/byte_ostream.h"
#include "streams/memory_file.h"

namespace city_files {

namespace {

// The bytes the writer put into the memory file.
void append_written(std::string& out, memory_file& file) {
  out.append(reinterpret_cast<const char*>(file.get_data()), file.get_size());
}

}  // namespace

// Encodes through the same binary stream class that writes the array files. The inner scope ends
// the stream before the file's bytes are taken.
void write_varint(std::string& out, int64 value) {
  memory_file file;
  {
    ::file::byte_ostream stream(&file);
    stream.write(value);
  }
  append_written(out, file);
}

// Writes the length first and then the raw bytes; an empty string consists of its length alone.
void write_string(std::string& out, const char* text, strsize length) {
  memory_file file;
  {
    ::file::byte_ostream stream(&file);
    stream.write_string_length(static_cast<uint64>(length));
    if (length > 0) stream.write(text, static_cast<memsize>(length));
  }
  append_written(out, file);
}

// `file` must stay declared before `in`: members are constructed in that order, and `in` is built
// on the address of `file`.
struct reader::stream {
  stream(const char* begin, const char* end)
      : file(nullptr, begin, static_cast<memsize>(end - begin)), in(&file) {}
  memory_file file;
  ::file::byte_istream in;
};

reader::reader(const char* begin, const char* end) : m_stream(std::make_unique<stream>(begin, end)) {}
// Defined here, where `stream` is complete, because the owning pointer has to delete it.
reader::~reader() = default;

int64 reader::read_varint(int max_bytes) {
  uint64 value = 0;
  if (!m_stream->in.read_number(value, max_bytes)) return 0;
  return static_cast<int64>(value);
}

// A failed read gives an empty string, which can also be a real value; `failed` tells the two
// apart.
string reader::read_string() {
  string value;
  m_stream->in.read(value);
  return m_stream->in.fail() ? string() : value;
}

double reader::read_double() {
  double value = 0.0;
  m_stream->in.read(value);
  return m_stream->in.fail() ? 0.0 : value;
}

bool reader::failed() const { return m_stream->in.fail(); }

// A count of zero or below becomes 0 before the cast, which would turn a negative number into a
// huge one.
std::size_t reader::remaining() const {
  const filesize left = m_stream->in.bytes_left();
  return left > 0 ? static_cast<std::size_t>(left) : 0;
}

namespace {

// The array files go through the binary stream over the file's bytes in memory: the count (a
// count the bytes left could never fill is refused before the array is sized), then the
// elements. The elements read so far stay when the file ends early.
template <class ARRAY, class READ>
bool load_array(const char* path, ARRAY& a, memsize min_bytes, READ read_one) {
  // An exception, such as one from sizing the array, is reported as false like a file that cannot
  // be read.
  try {
    std::string bytes;
    if (!read_whole_file(path, bytes)) return false;
    memory_file file(nullptr, bytes.data(), static_cast<memsize>(bytes.size()));
    ::file::byte_istream in(&file);
    uint32 count = 0;
    if (!in.read_count(count, min_bytes)) return false;
    a.set_size(static_cast<int>(count));
    for (uint32 i = 0; i < count; ++i) {
      // Reads into a local value and stores it only after the stream check, so a half-read element
      // never reaches the array.
      auto value = a.element_at(static_cast<int>(i));
      read_one(in, value);
      if (in.fail()) return false;
      a.element_at(static_cast<int>(i)) = value;
    }
    return true;
  } catch (...) {
    return false;
  }
}

template <class ARRAY>
bool save_array(const char* path, const ARRAY& a) {
  // The bytes are complete in memory before the file is replaced, so an exception during writing
  // leaves the existing file as it was.
  try {
    memory_file file;
    {
      ::file::byte_ostream out(&file);
      out.write(static_cast<int32>(a.get_size()));
      for (int i = 0; i < a.get_size(); ++i) out.write(a.element_at(i));
    }
    std::string bytes;
    append_written(bytes, file);
    return replace_whole_file(path, bytes);
  } catch (...) {
    return false;
  }
}

}  // namespace

// Uses the layout of the array files, a count and then the elements, which is what `read_array`
// expects.
void write_array(::file::byte_ostream& out, const array<int32>& a) {
  out.write(static_cast<int32>(a.get_size()));
  for (int i = 0; i < a.get_size(); ++i) out.write(a.element_at(i));
}

// The count is checked against at least one byte per element before the array is sized. On a later
// failure the array already has its new size, with the elements read so far filled in.
bool read_array(::file::byte_istream& in, array<int32>& a) {
  uint32 count = 0;
  if (!in.read_count(count, 1)) return false;
  a.set_size(static_cast<int>(count));
  for (uint32 i = 0; i < count; ++i) {
    int32 value = 0;
    in.read(value);
    if (in.fail()) return false;
    a.element_at(static_cast<int>(i)) = value;
  }
  return true;
}

bool load_string_array_file(const char* path, array<string>& a) {
  return load_array(path, a, 1, [](::file::byte_istream& in, string& value) { in.read(value); });
}

bool load_int64_array_file(const char* path, array<int64>& a) {
  return load_array(path, a, 1, [](::file::byte_istream& in, int64& value) { in.read(value); });
}

bool load_double_array_file(const char* path, array<double>& a) {
  // Each double needs at least 8 bytes, which allows a stricter check of the count than the 1 byte
  // assumed for strings and integers.
  return load_array(path, a, 8, [](::file::byte_istream& in, double& value) { in.read(value); });
}

bool save_string_array_file(const char* path, const array<string>& a) { return save_array(path, a); }

bool save_int64_array_file(const char* path, const array<int64>& a) { return save_array(path, a); }

bool save_double_array_file(const char* path, const array<double>& a) { return save_array(path, a); }

}  // namespace city_files

namespace {

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, because an empty text matches at every position and
// the loop would not end.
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

// Must build keys the way `rebuild_from` does: "Koeln" and "DE" give "koeln, de". An empty country
// leaves "paris, ", which as a prefix still matches "paris, fr" but not "parish, us".
string city_database::make_key(const char* city, const char* country) {
  return str::lowered(city) + ", " + str::lowered(country);
}

// An empty folder gives the bare file name, without a leading slash that would point to the root.
string city_database::path_of(const char* file) const {
  string path(m_folder);
  if (path.get_length() > 0 && path.c_str()[path.get_length() - 1] != '/') path += "/";
  path += file;
  return path;
}

// The five arrays are parallel: index i describes the same city in each. Unequal sizes, or fewer
// than two names, count as not loaded.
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

// Expects one JSON object per line and appends one element to each of the five arrays for it. Name
// "Koeln" with country "DE" is stored as "Koeln, DE" and gets the key "koeln, de".
void city_database::rebuild_from(const string& text) {
  const char* p = text.c_str();
  const char* end = p + text.get_length();
  while (p < end) {
    const char* line_end = p;
    while (line_end < end && *line_end != '\n' && *line_end != '\r') ++line_end;
    // A blank line (such as the one after the list's final line break) is no city.
    if (!is_blank_line(p, line_end)) {
      property_set set;
      // The parser advances a copy and is bounded by the line's end. The loop goes on from
      // `line_end` wherever parsing stopped, so one line cannot consume part of the next.
      const char* cursor = p;
      json::parse(set, cursor, line_end);
      string name = set["name"].get_string();
      name += ", ";
      name += set["country"].get_string();
      double longitude = 0.0;
      double latitude = 0.0;
      // Coordinates are read only from a nested property set; a missing or differently typed
      // "coord" leaves both at 0.0, and the city is still added.
      if (const property* coord = set.find("coord");
          coord != nullptr && coord->get_value().get_type() == var::type_propset) {
        const property_set& c = coord->propset();
        if (const property* lon = c.find("lon")) longitude = lon->get_double();
        if (const property* lat = c.find("lat")) latitude = lat->get_double();
      }
      const property* id_property = set.find("_id");
      const int64 id = id_property != nullptr ? id_property->int64(0) : 0;
      m_names.add(name);
      m_keys.add(str::lowered(name.c_str()));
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

// Fills the arrays from the binary files or, when those do not give a complete set, from the list
// source, and then writes the files anew. The lock spans the whole load, so a second caller waits
// and then finds the data loaded.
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
    // Partial results are dropped on disk and in memory. The arrays must be empty here because
    // `rebuild_from` appends, and leftovers would put the columns out of step.
    for (const string* path : {&names, &keys, &ids, &lons, &lats}) std::remove(path->c_str());
    clear_arrays();
  } catch (...) {
  }
  string text;
  try {
    // No source, a source that reports failure, one that throws and an empty list all end the same
    // way: the database stays empty and the next call tries again.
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
  // Saving comes last and its results are not checked: the arrays in memory are complete, so
  // searches work even if a file cannot be written.
  city_files::save_string_array_file(names, m_names);
  city_files::save_string_array_file(keys, m_keys);
  city_files::save_int64_array_file(ids, m_ids);
  city_files::save_double_array_file(lons, m_longitudes);
  city_files::save_double_array_file(lats, m_latitudes);
}

// Scans in list order, so the lowest index wins when several keys match. The length test comes
// before `memcmp` and keeps it within the stored key.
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

// Tries up to three spellings of the key, stopping at the first hit: as given, without
// apostrophes, and with accents folded. The output arguments are written only on success; on -1
// they keep their values.
int city_database::search_city(const char* city, const char* country, string& name, int64& id, double& latitude,
                               double& longitude, bool prefix) {
  load_cities();
  const char* c = city != nullptr ? city : "";
  const char* k = country != nullptr ? country : "";
  // Replaces two common names by other spellings before the key is built. "Cologne" changes only
  // together with the country "DE", "Washington DC" with any country.
  if (str::iequals(c, "Cologne") && str::iequals(k, "DE"))
    c = "Koeln";
  else if (str::iequals(c, "Washington DC"))
    c = "Washington, D. C.";
  const string key_text = make_key(c, k);
  const std::string key(key_text.view());
  int i = find_key(key, prefix);
  if (i < 0) {
    std::string plain = key;
    // "l'aquila, it" is looked up again as "laquila, it".
    replace_all(plain, "'", "");
    i = find_key(plain, prefix);
  }
  if (i < 0) {
    // Folding starts again from the original key, so apostrophes are back in. "são paulo, br"
    // becomes "sao paulo, br" and "st. gallen, ch" becomes "saint gallen, ch". Only the searched
    // key is folded, not the stored ones.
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

// Splits the text at commas, trims the parts and drops empty ones. With two or more parts the last
// is taken as the country and the city is put together from those before it.
int city_database::search_city_text(const char* text, string& name, int64& id, double& latitude, double& longitude) {
  const std::string whole(text != nullptr ? text : "");
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = whole.find(',', start);
    // After the last comma the length computed from `npos` is very large; `substr` cuts it to what
    // is left.
    string part(std::string_view(whole).substr(start, comma - start));
    part.trim();
    if (part.get_length() > 0) parts.emplace_back(part.view());
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  const int n = static_cast<int>(parts.size());
  if (n == 0) return -1;
  // Without a country the key ends in ", ", so the prefix search takes the first city of that name
  // in any country.
  if (n == 1) return search_city(whole.c_str(), "", name, id, latitude, longitude, true);
  const std::string& country = parts.back();
  // All exact searches come before the first prefix search, so a loose match cannot hide an exact
  // one.
  for (bool prefix : {false, true}) {
    // Longer city names go first: "Washington, D. C., US" is tried as city "Washington, D. C." and
    // then as "Washington", both with country "US".
    for (int k = n - 1; k >= 1; --k) {
      std::string city = parts[0];
      for (int j = 1; j < k; ++j) city += ", " + parts[static_cast<std::size_t>(j)];
      const int i = search_city(city.c_str(), country.c_str(), name, id, latitude, longitude, prefix);
      if (i >= 0) return i;
    }
  }
  return -1;
}

// Returns a record owned by the cache, so the caller must not delete it. The key is the text
// exactly as given, so "Paris" and "paris" get separate records. The search takes the city mutex
// while the cache mutex is held; code needing both must lock them in this order.
openweather_city* city_database::find_city(const char* text) {
  // Callers on several threads share the cache, so it has its own lock.
  single_lock lock(&m_cache_mutex);
  std::unique_ptr<openweather_city>& slot = m_cache[std::string(text != nullptr ? text : "")];
  if (!slot) {
    // The record enters the cache only after the search returns. If the search throws, the slot
    // stays null and the next call searches again. A text that is not found is cached too, with
    // index -1, and is not searched for again.
    auto record = std::make_unique<openweather_city>();
    record->index = search_city_text(text, record->name, record->id, record->latitude, record->longitude);
    slot = std::move(record);
  }
  return slot.get();
}
