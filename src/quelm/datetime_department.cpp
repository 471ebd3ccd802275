// The date-time department: zone tables, offset texts, the city time-zone cache and its file,
// and the time-zone and weather web lookups.
#include "quelm/datetime_department.h"

#include <atomic>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "multithreading/mutex.h"
#include "net/http/http_application.h"
#include "object_model/whole_file.h"
#include "platform/debug/debug.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_text.h"
#include "quelm/http_face.h"
#include "text/escape.h"
#include "text/str.h"
#include "text/string_convert.h"
#include "values/city.h"
#include "values/json.h"
#include "values/property_set.h"
#include "values/var.h"

namespace datetime {

namespace {


// Resolves places to time zones and offsets, and fetches sunrise and sunset for cities. A country
// alone is answered from two constant tables; a city goes through the city database, then a map
// filled once from the cache file, then a web service whose answer is stored in both.
// get_city_timezone guards map and file with one process-wide mutex, released during the web
// request. Weather first needs the city's offset, then the configured key, host and account
// session. Both kinds of request end in http_get, which an installed hook can answer instead of
// the HTTP client.
void debug_line(const std::string& text) { OutputDebugStringA(("datetime department: " + text + "\n").c_str()); }

// Serialises the cache file between the department's callers. It stands for the machine-wide
// named mutex, which the kernel layer does not offer: between processes the file is only ever
// replaced whole by a rename, so a reader sees one complete file or the other.
::mutex& cache_mutex() {
  static ::mutex* m = new ::mutex();  // outlives every department, also at process end
  return *m;
}

bool is_number_kind(const var& v) {
  switch (v.get_type()) {
    case var::type_int32:
    case var::type_uint32:
    case var::type_int64:
    case var::type_uint64:
    case var::type_float:
    case var::type_double:
      return true;
    default:
      return false;
  }
}

// Narrower than is_number_kind: get_weather accepts timestamps only as integers, so a fraction or
// a text is refused, not converted.
bool is_integer_kind(const var& v) {
  const var::e_type kind = v.get_type();
  return kind == var::type_int32 || kind == var::type_uint32 || kind == var::type_int64 || kind == var::type_uint64;
}

// The member of a JSON object var, or null.
const var* member(var& object_value, const char* name) {
  // Wrong type, missing member, unset value and JSON null all become null, so callers need a
  // single check. The result points into the object's own set and must not outlive it.
  if (object_value.get_type() != var::type_propset) return nullptr;
  const property* p = object_value.propset().find(name);
  if (p == nullptr || !p->get_value().is_set() || p->get_value().is_null()) return nullptr;
  return &p->get_value();
}

// Reads a JSON answer into v; the reader's exceptions pass.
void read_json(var& v, const string& answer) {
  const char* cursor = answer.c_str();
  // The end handed to the parser is the last character, not the place after it: for "{}" it is
  // cursor + 1. An empty answer would put it before the cursor, so callers must rule that out
  // first, as both do.
  const char* end = cursor + answer.get_length() - 1;
  json::parse(v, cursor, end);
}

// The zone and offset of a time-zone answer; false when it is no JSON object with both members.
bool read_timezone_answer(const string& answer, string& zone, double& hours) {
  // The JSON reader throws on malformed text; here that counts as an answer without a zone.
  try {
    var v;
    read_json(v, answer);
    const var* abbreviation = member(v, "abbreviation");
    const var* gmtoffset = member(v, "gmtoffset");
    if (abbreviation == nullptr || gmtoffset == nullptr) return false;
    if (abbreviation->get_type() != var::type_string || !abbreviation->has_text()) return false;
    // The offset may also come as text, which get_double then converts.
    if (!is_number_kind(*gmtoffset) && gmtoffset->get_type() != var::type_string) return false;
    // An offset beyond a day is no zone of this world, and would overflow the seconds made of it.
    const double seconds = gmtoffset->get_double();
    if (!std::isfinite(seconds) || std::fabs(seconds) > 86400.0) return false;
    // The outputs are written only after all checks have passed, so a refused answer leaves them
    // alone. The service counts in seconds: 19800 becomes 5.5 hours.
    zone = ::str::lowered(abbreviation->get_string().c_str());
    hours = seconds / 3600.0;
    return true;
  } catch (...) {
    return false;
  }
}


// Hours are positive east of UTC and may be fractional. The abbreviation must be lower case,
// because the lookup lowers only the text it is given.
struct zone_row {
  const char* zone;
  double hours;
};

// "cst" is left out on purpose: its offset depends on the country, so get_timezone_offset settles
// it before searching here.
const zone_row zone_rows[] = {
    {"msk", 3},    {"brt", -3},  {"cet", 1},  {"cest", 2},  {"eet", 2},      {"eest", 3},       {"pdt", -7},
    {"est", -5},   {"edt", -4},  {"mst", -7}, {"mdt", -6},  {"jst", 9},      {"west", 1},       {"art", -3},
    {"clst", -3},  {"bst", 1},   {"cdt", -5}, {"amt", 4},   {"aest", 10},    {"nzst", 12},      {"kst", 9},
    {"pht", 8},    {"myt", 8},   {"hkt", 8},  {"ict", 7},   {"utc", 0},      {"alphatime", -2}, {"ist", 5.5},
    {"adt", -3},   {"brst", -2},
};

// One fixed zone stands for the whole country, whatever the date. A new row's zone needs a row in
// zone_rows as well, or get_timezone_offset answers 0 for it.
struct country_row {
  const char* country;
  const char* zone;
};

const country_row country_rows[] = {
    {"br", "brt"},  {"ua", "eest"}, {"us", "pdt"},  {"jp", "jst"},  {"de", "cest"}, {"fr", "cest"},
    {"pt", "west"}, {"es", "cest"}, {"it", "cest"}, {"ar", "art"},  {"cl", "clst"}, {"uk", "bst"},
    {"nl", "cest"}, {"cn", "cst"},  {"tw", "cst"},  {"ru", "msk"},  {"pl", "cest"}, {"am", "amt"},
    {"dk", "cest"}, {"se", "cest"}, {"fi", "eest"}, {"no", "cest"}, {"be", "cest"}, {"at", "cest"},
    {"lu", "cest"}, {"li", "cest"}, {"ch", "cest"}, {"au", "aest"}, {"nz", "nzst"}, {"kr", "kst"},
    {"ph", "pht"},  {"my", "myt"},  {"hk", "hkt"},  {"vn", "ict"},  {"in", "ist"},  {"ca", "adt"},
    {"bg", "eet"},
};

}  // namespace

// ---- construction ------------------------------------------------------------------------------

department::department(quelm::application* app)
    : object(app), m_city_time_zone(), m_international(app), m_str(this) {
  // Sets the table size before the first entry is added or looked up.
  m_city_time_zone.init_hash_table(17);
  defer_create_mutex();
}

department::~department() = default;

void department::load_settings(const property_set& configuration) {
  // A member that is absent or unset leaves the setting untouched, so several configuration sets
  // can be loaded one over the other.
  const auto take = [&](const char* name, string& setting) {
    if (const property* p = configuration.find(name); p != nullptr && p->get_value().is_set()) {
      setting = p->get_value().get_string();
    }
  };
  take("timezone_key_file", m_settings.timezone_key_file);
  take("timezone_host", m_settings.timezone_host);
  take("weather_app_key", m_settings.weather_app_key);
  take("account_host", m_settings.account_host);
  take("cache_path", m_settings.cache_path);
}

// ---- tables and texts --------------------------------------------------------------------------

double department::get_timezone_offset(const char* zone, const char* country) {
  const string z = ::str::lowered(zone);
  if (z == "cst") return ::str::lowered(country) == "cn" ? 8 : -6;
  for (const zone_row& row : zone_rows) {
    if (z == row.zone) return row.hours;
  }
  return 0;
}

string department::get_country_timezone(const char* country) {
  if (country != nullptr) {
    for (const country_row& row : country_rows) {
      if (std::strcmp(country, row.country) == 0) return string(row.zone);
    }
  }
  return string("utc");
}

string department::utc_offset_text(double offset) {
  // An exact comparison is sound here, since a double holds 1000000 exactly. It must come before
  // the range check, which would otherwise report the value as invalid.
  if (offset == 1000000.0) return string();
  if (offset == 0.0) return string("UTC");
  // Sized for the invalid case: the largest double prints 309 digits before the point and six
  // after it, which fits with the text around them.
  char buffer[400];
  // Not a number is as invalid as a number out of range (and has no whole hours).
  if (!(offset >= -12.0 && offset <= 14.0)) {
    platform::snprintf_c_locale(buffer, sizeof buffer, "(%+f : invalid UTC?)", offset);
    return string(buffer);
  }
  // The cast cuts toward zero and the minutes come from the magnitude, so the two parts agree for
  // negative offsets: -3.5 gives -3 and a fraction of 0.5, hence "UTC -3:30". Rounding down would
  // give -4 instead.
  const int whole = static_cast<int>(offset);
  std::string text = "UTC ";
  if (whole == 0) {
    text += "0";
  } else {
    std::snprintf(buffer, sizeof buffer, "%+d", whole);
    text += buffer;
  }
  const double magnitude = std::fabs(offset);
  const double fraction = magnitude - std::floor(magnitude);
  if (fraction > 0.0) {
    std::snprintf(buffer, sizeof buffer, ":%02d", static_cast<int>(fraction * 60.0));
    text += buffer;
  }
  return string(text);
}

// ---- places ------------------------------------------------------------------------------------

string department::get_timezone(const char* country, const char* city, double& offset) {
  // Without a city the answer comes from the tables alone, with no cache or web request.
  if (city == nullptr || city[0] == 0) {
    string zone = get_country_timezone(country);
    offset = get_timezone_offset(zone.c_str(), country);
    return zone;
  }
  // The database is searched with the form "city, country", or the city alone when no country is
  // given.
  std::string text = city;
  if (country != nullptr && country[0] != 0) {
    text += ", ";
    text += country;
  }
  const openweather_city* record = m_cities != nullptr ? m_cities->find_city(text.c_str()) : nullptr;
  // No database, no match and a record with a negative index all count as an unknown city.
  if (record == nullptr || record->index < 0) {
    offset = 0;
    return string("utc");
  }
  return get_city_timezone(record, offset);
}

time department::current_time() const { return time::now(); }

string department::default_cache_path() {
  std::string base;
  string cache, home;
  // Only an absolute XDG_CACHE_HOME is used; a relative one would depend on the working directory,
  // so it falls through to HOME.
  if (::str::get_environment_variable(cache, "XDG_CACHE_HOME") && cache.c_str()[0] == '/') {
    base = cache.c_str();
  } else if (::str::get_environment_variable(home, "HOME") && home.has_char()) {
    base = std::string(home.c_str()) + "/.cache";
  } else {
    return string();
  }
  base += "/zelq/system/";
  base += cache_file_name;
  return string(base);
}

string department::cache_path() const {
  return m_settings.cache_path.has_char() ? m_settings.cache_path : default_cache_path();
}

// Layout: the entry count, then for each entry the city id, the zone text, eight raw bytes of
// offset and the lookup time. decode_cache reads the same order, so change both together; files
// already on disk keep the old layout.
std::string department::encode_cache(const map<int64, int64, time_zone>& entries) {
  std::string bytes;
  city_files::write_varint(bytes, entries.get_count());
  for (const auto* node : entries) {
    city_files::write_varint(bytes, node->m_element1);
    const time_zone& tz = node->m_element2;
    city_files::write_string(bytes, tz.m_zone.c_str(), tz.m_zone.get_length());
    char raw[8];
    std::memcpy(raw, &tz.m_offset, 8);  // little-endian on every target
    bytes.append(raw, 8);
    city_files::write_varint(bytes, tz.m_time);
  }
  return bytes;
}

int department::decode_cache(const char* begin, const char* end, map<int64, int64, time_zone>& entries) {
  city_files::reader r(begin, end);
  const int64 count = r.read_varint(4);
  int read = 0;
  // The count comes from the file and may be wrong, so the loop also stops at the first failed
  // read.
  for (int64 i = 0; i < count && !r.failed(); ++i) {
    const int64 key = r.read_varint(8);
    time_zone tz;
    tz.m_zone = r.read_string();
    tz.m_offset = r.read_double();
    tz.m_time = r.read_varint(8);
    // Tested before storing, so an entry cut off in the middle is dropped while the complete ones
    // before it stay.
    if (r.failed()) break;
    entries.set_at(key, tz);
    ++read;
  }
  return read;
}

// Call with cache_mutex held, since it fills the shared map. A damaged file still contributes the
// entries that precede the damage.
void department::read_cache_file() {
  const string path = cache_path();
  if (path.is_empty()) return;
  std::string bytes;
  if (!read_whole_file(path.c_str(), bytes)) return;  // no file: an empty cache
  decode_cache(bytes.data(), bytes.data() + bytes.size(), m_city_time_zone);
}

// Writes the whole map anew, and also needs cache_mutex held. A failure is only logged: the zones
// stay in memory and the next successful lookup tries the file again.
void department::write_cache_file() {
  const string path = cache_path();
  if (path.is_empty()) {
    debug_line("no per-user cache folder; the city time zones are not kept");
    return;
  }
  if (!replace_whole_file(path.c_str(), encode_cache(m_city_time_zone))) {
    debug_line(std::string("the city time-zone cache could not be written to ") + path.c_str());
  }
}

// The file is read for each lookup that reaches the service, so a replaced key takes effect
// without a restart. The output is set only on success.
bool department::read_timezone_key(string& key) const {
  if (m_settings.timezone_key_file.is_empty()) {
    debug_line("no time-zone service key file is configured");
    return false;
  }
  std::string bytes;
  if (!read_whole_file(m_settings.timezone_key_file.c_str(), bytes)) {
    debug_line(std::string("the time-zone service key file cannot be read: ") + m_settings.timezone_key_file.c_str());
    return false;
  }
  // A key file saved by an editor ends with a line break that is no part of the key.
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  if (bytes.empty()) {
    debug_line("the time-zone service key file is empty");
    return false;
  }
  key = string(bytes);
  return true;
}

string department::get_city_timezone(const openweather_city* city, double& offset) {
  if (city == nullptr) {
    offset = 0;
    return string("utc");
  }
  // This one reading serves both the age check and the stored entry, so an entry's age counts from
  // before the request and a slow answer cannot make it look newer.
  const time now = current_time();
  time_zone cached;
  bool have_cached = false;
  {
    single_lock lock(&cache_mutex());
    if (!m_cache_read) {
      // Set before reading, so a missing or unreadable file is tried just once per department.
      m_cache_read = true;
      read_cache_file();
    }
    have_cached = m_city_time_zone.lookup(city->id, cached);
    // With a lifetime of 86400, an entry 86399 seconds old is still used and one of 86400 seconds
    // is asked for again. A stale entry stays in cached as the fallback below.
    if (have_cached && now.m_time - cached.m_time <= cache_lifetime - 1) {
      offset = cached.m_offset;
      return cached.m_zone;
    }
  }

  // Asked without the lock, so a slow service holds up no other caller.
  string zone;
  double hours = 0;
  bool found = false;
  string key;
  if (m_settings.timezone_host.is_empty()) {
    debug_line("no time-zone service host is configured");
  } else if (read_timezone_key(key)) {
    char coordinates[128];
    // The C locale keeps the decimal point a point; a locale with decimal commas would garble the
    // coordinates in the query.
    platform::snprintf_c_locale(coordinates, sizeof coordinates, "&lat=%f&lng=%f", city->latitude, city->longitude);
    const std::string path = std::string("/?key=") + key.c_str() + "&format=json" + coordinates;
    property_set options;
    string answer;
    send_http_get(answer, m_settings.timezone_host, string(path), options);
    // The has_char test must come first, because read_json needs at least one character.
    found = answer.has_char() && read_timezone_answer(answer, zone, hours);
    if (answer.has_char() && !found) debug_line("the time-zone service's answer has no zone");
  }

  if (!found) {
    // A failed lookup is not kept: the next call asks again. An older entry beats no zone at all.
    if (have_cached) {
      offset = cached.m_offset;
      return cached.m_zone;
    }
    offset = 0;
    return string("utc");
  }

  // Another caller may have asked for the same city while the lock was free; whichever stores last
  // wins. The lock is held through the file write, so the file matches the map.
  single_lock lock(&cache_mutex());
  time_zone entry;
  entry.m_zone = zone;
  entry.m_offset = hours;
  entry.m_time = now.m_time;
  m_city_time_zone.set_at(city->id, entry);
  write_cache_file();
  offset = hours;
  return zone;
}

// ---- weather -----------------------------------------------------------------------------------

bool department::get_city_weather(const char* country, const char* city, int& sunrise, int& sunset) {
  // Null texts become empty ones, since building a std::string from a null pointer is undefined.
  std::string text = city != nullptr ? city : "";
  text += ", ";
  if (country != nullptr) text += country;
  const openweather_city* record = m_cities != nullptr ? m_cities->find_city(text.c_str()) : nullptr;
  if (record == nullptr || record->index < 0) return false;
  return get_weather(record, sunrise, sunset);
}

bool department::get_weather(const openweather_city* city, int& sunrise, int& sunset) {
  // Cleared first, so each early return below leaves both at 0.
  sunrise = 0;
  sunset = 0;
  if (city == nullptr) return false;
  double hours = 0;
  // Only the offset is wanted, and getting it may itself cost a web request. If the zone cannot be
  // found the offset is 0, and the times then count in the UTC day.
  get_city_timezone(city, hours);
  const int32 city_offset = static_cast<int32>(hours * 3600.0);

  if (m_settings.weather_app_key.is_empty() || m_settings.account_host.is_empty()) {
    debug_line("the weather service key or the account API host is not configured");
    return false;
  }
  if (m_account_session_id.is_empty()) {
    debug_line("no account session for the weather request");
    return false;
  }
  char id_text[32];
  std::snprintf(id_text, sizeof id_text, "%lld", static_cast<long long>(city->id));
  const std::string request = std::string("/data/2.5/weather?id=") + id_text + "&APPID=" + m_settings.weather_app_key.c_str();
  // The inner request is encoded as a whole, so that its own "?", "&" and "=" stay inside the
  // single request parameter. Unencoded, "&APPID=" would start a second parameter of the outer
  // path.
  const string path(std::string("/account/openweather?request=") + url_encode(request.c_str()).c_str());
  // The session id goes in a header: a query ends up in server and proxy logs.
  property_set options;
  options["headers"].get_value().propset()["Cookie"] = string(std::string("sessid=") + m_account_session_id.c_str());
  string answer;
  send_http_get(answer, m_settings.account_host, path, options);
  if (answer.is_empty()) return false;

  // Taken only after both web requests are done, so neither runs under this lock.
  single_lock lock(get_mutex());
  var v;
  read_json(v, answer);
  // member takes a non-const object but returns a const pointer; the cast is sound because v is a
  // local, non-const value.
  var* sys = const_cast<var*>(member(v, "sys"));
  const var* rise = sys != nullptr ? member(*sys, "sunrise") : nullptr;
  const var* set = sys != nullptr ? member(*sys, "sunset") : nullptr;
  if (rise == nullptr || set == nullptr || !is_integer_kind(*rise) || !is_integer_kind(*set)) {
    debug_line("the weather answer has no sunrise and sunset");
    return false;
  }
  // The city's offset moves the UTC timestamp into local time before the day is cut off: 90000
  // with an offset of 3600 is 93600 locally, which is second 7200 of its day.
  const zonetime rise_time(time(rise->int64()), city_offset);
  const zonetime set_time(time(set->int64()), city_offset);
  sunrise = rise_time.get_second_of_day();
  sunset = set_time.get_second_of_day();
  OutputDebugStringA(("sunrise:" + std::string(rise_time.format("%Y-%m-%d %H:%M:%S").c_str()) + "\n").c_str());
  OutputDebugStringA(("sunset:" + std::string(set_time.format("%Y-%m-%d %H:%M:%S").c_str()) + "\n").c_str());
  return true;
}

// ---- HTTP --------------------------------------------------------------------------------------

bool department::send_http_get(string& answer, const string& host, const string& path, property_set& options) {
  return http_get(get_app(), answer, host, path, options);
}

namespace {
// Atomic, because the hook can be changed while other threads are making requests.
std::atomic<http_get_function> g_http_get_hook{nullptr};
}  // namespace

void set_http_get_hook(http_get_function hook) { g_http_get_hook.store(hook); }

bool http_get(quelm::application* app, string& answer, const string& host, const string& path, property_set& options) {
  // Emptied before anything else, so text from an earlier call cannot pass for this answer.
  answer = string();
  // Loaded once, so the pointer tested is the pointer called even if the hook is changed in
  // between.
  if (http_get_function hook = g_http_get_hook.load(); hook != nullptr) {
    if (hook(app, answer, host, path, options)) return true;
    // A hook that fails may have written part of an answer; false must come with an empty one.
    answer = string();
    return false;
  }
  ::http::application* face = quelm::http_face(app);
  if (face == nullptr) {
    // Only before any system exists (or after the last one ended) is there no client to ask.
    std::string shown = path.c_str();
    // The query is cut from the logged path because it can carry service keys, as the time-zone
    // and weather requests do.
    if (const std::size_t query = shown.find('?'); query != std::string::npos) shown.erase(query);
    debug_line("no system, so no HTTP client: GET " + std::string(host.c_str()) + shown + " not sent");
    return false;
  }
  // Only a whole 2xx answer is an answer; whatever else came is dropped.
  if (face->get(quelm::web_address(host, path), answer, options)) return true;
  answer = string();
  return false;
}

}  // namespace datetime
