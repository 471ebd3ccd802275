// The date-time department of the system: zone abbreviations and offsets, the time zone of a city
// (asked of a time-zone web service and kept a day in a per-user cache file), sunrise and sunset of
// a city; the parsing, calendar and text services of dates are its base datetime::calendar
// (values/datetime.h). Also the framework's HTTP entry point for texts, http_get.
#pragma once

#include <string>

#include "containers/map.h"
#include "object_model/object.h"
#include "values/datetime.h"

struct openweather_city;
class city_database;
class property_set;

namespace quelm {
class str_context;
}

namespace datetime {

class department : public calendar, virtual public object {
public:
  // One cached city time zone.
  struct time_zone {
    string m_zone;          // abbreviation, lower case when it came from the service
    double m_offset = 0.0;  // hours east of UTC
    int64 m_time = 0;       // when it was looked up, seconds since 1970 UTC
  };

  // Carries the application for the department's international services.
  class international : virtual public object {
  public:
    explicit international(quelm::application* app) : object(app) {}
  };

  // The department's text services; knows its department.
  class str : virtual public object {
  public:
    explicit str(department* owner) : object(owner != nullptr ? owner->get_app() : nullptr), m_department(owner) {}
    department* m_department;
  };

  // Configuration of the web lookups. Nothing here has a built-in value: an empty setting makes
  // the lookup that needs it fail cleanly.
  struct settings {
    string timezone_key_file;  // path of the file whose whole text is the time-zone service key
    string timezone_host;      // host of the public time-zone service
    string weather_app_key;    // the weather service's application key
    string account_host;       // host of the maker's account API, which forwards weather requests
    string cache_path;         // the cache file; empty: default_cache_path()
  };

  static constexpr const char* cache_file_name = "datetime_departament_cityTimeZone.bin";
  // Entries younger than this are answered from the cache.
  static constexpr int64 cache_lifetime = 86400;

  explicit department(quelm::application* app = nullptr);
  department(const department&) = delete;
  department& operator=(const department&) = delete;
  ~department() override;

  // Lower-cased abbreviation and country; 0 for an unknown abbreviation.
  virtual double get_timezone_offset(const char* zone, const char* country);
  // false when the city is unknown or the weather cannot be had.
  virtual bool get_city_weather(const char* country, const char* city, int& sunrise, int& sunset);
  // Sunrise and sunset as seconds of the city's local day; false (both 0) when the answer lacks them.
  virtual bool get_weather(const openweather_city* city, int& sunrise, int& sunset);
  // An empty city: the country's usual zone; otherwise the zone of the city found for the texts.
  virtual string get_timezone(const char* country, const char* city, double& offset);
  // From the cache when fresh, else from the time-zone service; "utc" and 0 when neither answers.
  virtual string get_city_timezone(const openweather_city* city, double& offset);
  // Exact lower-case two-letter code; "utc" for any other.
  virtual string get_country_timezone(const char* country);
  // "UTC", "UTC +5:30", "UTC -3"; empty for the unknown offset 1,000,000.
  virtual string utc_offset_text(double offset);

  void set_settings(const settings& values) { m_settings = values; }
  // Reads the members "timezone_key_file", "timezone_host", "weather_app_key", "account_host" and
  // "cache_path" of a configuration set; absent ones leave the setting as it is.
  void load_settings(const property_set& configuration);
  const settings& get_settings() const { return m_settings; }
  // The city lookup of the system (none: every city is unknown).
  void set_city_database(city_database* cities) { m_cities = cities; }
  // The session's account session id for the account API host.
  void set_account_session_id(const string& session_id) { m_account_session_id = session_id; }

  // $XDG_CACHE_HOME/zelq/system/<cache_file_name> (default ~/.cache/...); empty without a home.
  static string default_cache_path();
  // The cache file's bytes for the map, in its list order; and the entries of such bytes added
  // to a map, stopping at the first that cannot be read. Returns the number read.
  static std::string encode_cache(const map<int64, int64, time_zone>& entries);
  static int decode_cache(const char* begin, const char* end, map<int64, int64, time_zone>& entries);

  // The city time-zone cache, keyed by the city's full 64-bit id.
  map<int64, int64, time_zone> m_city_time_zone;
  international m_international;
  str m_str;
  bool m_cache_read = false;

protected:
  // The clock of the cache.
  virtual time current_time() const;
  // One HTTP GET; false and an empty answer when it could not be had. Goes to http_get below.
  virtual bool send_http_get(string& answer, const string& host, const string& path, property_set& options);

private:
  string cache_path() const;
  void read_cache_file();
  void write_cache_file();
  bool read_timezone_key(string& key) const;

  settings m_settings;
  city_database* m_cities = nullptr;
  string m_account_session_id;
};

// The framework's HTTP entry point: one GET of host + path through the application's HTTP face
// (its system's, the process system's without an application). A host that names its scheme
// ("http://name:port") is asked so, any other over TLS. True only for a whole 2xx answer; false,
// with an empty answer, for anything else. Every part of the framework that asks the web for a
// text comes through here.
bool http_get(quelm::application* app, string& answer, const string& host, const string& path,
              property_set& options);

// A test may answer the entry point itself (the host as it was given, the path with its query);
// null hands the requests to the HTTP client again.
using http_get_function = bool (*)(quelm::application* app, string& answer, const string& host, const string& path,
                                   property_set& options);
void set_http_get_hook(http_get_function hook);

}  // namespace datetime
