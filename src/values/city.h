// The weather service's city database: parallel arrays of keys, display names, ids and
// coordinates, kept in five binary files and rebuilt from the service's JSON city list, with
// searches by city and country, by free text, and a cache of found cities.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "containers/array.h"
#include "multithreading/mutex.h"
#include "text/string.h"

namespace file {
class byte_istream;
class byte_ostream;
}  // namespace file

// One found city (index -1 when the search failed).
struct openweather_city {
  int32 index = -1;
  string text;  // left to the users of the record
  string name;
  int64 id = 0;
  double latitude = 0.0;
  double longitude = 0.0;
};

// Binary file codec of the city files: the binary stream format (file::byte_ostream and
// file::byte_istream) over bytes in memory.
namespace city_files {

// Variable-length integer: a header byte (bits 0-5 byte count, bit 6 negative), then the
// magnitude's lowest bytes, little-endian.
void write_varint(std::string& out, int64 value);
// String: a length prefix, then the UTF-8 bytes.
void write_string(std::string& out, const char* text, strsize length);

// Reads from a copy of a byte range; any error marks the reader failed for good.
class reader {
public:
  reader(const char* begin, const char* end);
  ~reader();
  reader(const reader&) = delete;
  reader& operator=(const reader&) = delete;
  // A count or length of at most max_bytes magnitude bytes.
  int64 read_varint(int max_bytes = 8);
  string read_string();
  double read_double();
  bool failed() const;
  std::size_t remaining() const;

private:
  struct stream;
  std::unique_ptr<stream> m_stream;
};

// Whole-file forms; loading answers false on any failure (the array keeps what was read).
bool load_string_array_file(const char* path, array<string>& a);
bool load_int64_array_file(const char* path, array<int64>& a);
bool load_double_array_file(const char* path, array<double>& a);
bool save_string_array_file(const char* path, const array<string>& a);
bool save_int64_array_file(const char* path, const array<int64>& a);
bool save_double_array_file(const char* path, const array<double>& a);

// A 32-bit integer array on a binary stream: the count, then every element.
void write_array(::file::byte_ostream& out, const array<int32>& a);
// Reads what write_array wrote; false when the count or an element cannot be read (the array is
// sized from the count and keeps the elements read so far).
bool read_array(::file::byte_istream& in, array<int32>& a);

}  // namespace city_files

class city_database {
public:
  // Gives the text of the service's city list; false when it cannot be had.
  using list_source = std::function<bool(string& text)>;

  // `folder` is the per-user system folder the five files live in.
  city_database(const string& folder, list_source source);
  city_database(const city_database&) = delete;
  city_database& operator=(const city_database&) = delete;
  ~city_database();

  // Makes sure the database is loaded: from the files, else rebuilt from the list and saved.
  // A list line the JSON reader rejects throws its exception and leaves the database empty.
  void load_cities();
  // The index of the city, or -1 (outputs untouched). prefix: the first key beginning with the
  // search key instead of the first equal key.
  int search_city(const char* city, const char* country, string& name, int64& id, double& latitude,
                  double& longitude, bool prefix);
  // A free text such as "Springfield, IL, US"; the country is the last part.
  int search_city_text(const char* text, string& name, int64& id, double& latitude, double& longitude);
  // The record for the text, searched only the first time the text is asked for.
  openweather_city* find_city(const char* text);

  bool is_loaded() const;
  int get_count() const { return m_keys.get_size(); }

  // $XDG_CONFIG_HOME/zelq/system (default ~/.config/zelq/system); empty without a home.
  static string default_folder();

  // Search keys are the name, ", " and the country, with ASCII letters lower-cased.
  static string make_key(const char* city, const char* country);

  static constexpr const char* names_file = "weather-cit.bin";
  static constexpr const char* keys_file = "weather-cil.bin";
  static constexpr const char* ids_file = "weather-ids.bin";
  static constexpr const char* longitudes_file = "weather-lon.bin";
  static constexpr const char* latitudes_file = "weather-lat.bin";

  array<string> m_keys;
  array<string> m_names;
  array<int64> m_ids;
  array<double> m_longitudes;
  array<double> m_latitudes;

private:
  string path_of(const char* file) const;
  void clear_arrays();
  void rebuild_from(const string& text);
  int find_key(const std::string& key, bool prefix) const;

  string m_folder;
  list_source m_source;
  ::mutex m_city_mutex;
  ::mutex m_cache_mutex;
  std::map<std::string, std::unique_ptr<openweather_city>> m_cache;
};
