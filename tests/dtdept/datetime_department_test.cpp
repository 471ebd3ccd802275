// Date-time department: zone tables, offset texts, the city time-zone cache and its file, and the
// parsing of time-zone and weather answers (fixture answers stand in for the web services).
#include "quelm/datetime_department.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/debug/debug.h"
#include "values/city.h"
#include "values/property_set.h"
#include "values/var.h"

namespace fs = std::filesystem;
using datetime::department;

namespace {

// Reads the whole file in binary mode, so the department gets the bytes exactly as stored. A name
// that can't be opened yields an empty string, and the test then fails at its own checks.
std::string fixture(const char* name) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Copies by length and not up to a terminator, so a zero byte inside a text would show up in a
// comparison.
std::string text_of(const string& s) { return std::string(s.c_str(), static_cast<std::size_t>(s.get_length())); }

// A department whose clock is set by the test and whose web requests are answered from a queue.
class scripted_department : public department {
public:
  // What a test can check about one request. The cookie stays empty when no Cookie header was
  // passed.
  struct request {
    std::string host;
    std::string path;
    std::string cookie;
  };

  // Time in seconds. Tests move it by hand to age cache entries; it does not advance by itself.
  int64 m_now = 1700000000;
  // Handed out front first, one per request, whichever host is asked. A test that needs both a
  // zone and a weather answer must therefore queue the zone first, because the department asks in
  // that order.
  std::deque<std::string> m_answers;
  std::vector<request> m_requests;

protected:
  datetime::time current_time() const override { return m_now; }
  // The request is recorded before the queue is looked at, so a request that gets no answer still
  // counts in m_requests. With an empty queue it returns false and leaves the answer untouched,
  // which plays the part of an unreachable service.
  bool send_http_get(string& answer, const string& host, const string& path, property_set& options) override {
    request r{text_of(host), text_of(path), ""};
    if (const property* headers = options.find("headers")) {
      if (const property* cookie = const_cast<var&>(headers->get_value()).propset().find("Cookie")) {
        r.cookie = text_of(cookie->get_value().get_string());
      }
    }
    m_requests.push_back(r);
    if (m_answers.empty()) return false;
    answer = string(m_answers.front().c_str(), static_cast<strsize>(m_answers.front().size()));
    m_answers.pop_front();
    return true;
  }
};

// Gives each test an empty folder holding only a key file, and a department d configured to use
// it. No cache file exists at the start, so the first lookup of a city has to ask.
class department_test : public ::testing::Test {
protected:
  void SetUp() override {
    // The test's name is part of the path, so a cache file written by one test is not read by
    // another. The path can repeat from run to run, which is why leftovers are removed before the
    // folder is created.
    folder = fs::path(::testing::TempDir()) / ("dtdept_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the key is on disk before
    // configure() runs.
    std::ofstream(folder / "tz.key") << "k3y\n";
    configure(d);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Takes the department as a parameter so that a second one can be given the same key file and
  // cache path; that is how tests see what really reached the file.
  void configure(department& target) {
    department::settings s;
    s.timezone_key_file = (folder / "tz.key").c_str();
    s.timezone_host = "tz.example";
    s.weather_app_key = "0123456789abcdef0123456789abcdef";
    s.account_host = "account.example";
    // SetUp() does not create the "cache" subfolder, so the department has to create it when it
    // first saves.
    s.cache_path = (folder / "cache" / department::cache_file_name).c_str();
    target.set_settings(s);
    target.set_account_session_id("S355");
  }

  static openweather_city city(int64 id, double latitude = 52.52, double longitude = 13.41) {
    openweather_city c;
    c.index = 0;
    c.id = id;
    c.latitude = latitude;
    c.longitude = longitude;
    return c;
  }

  // The offset is in hours. Callers often preset it to a wrong value to prove that the lookup
  // overwrites it.
  std::string ask(department& target, const openweather_city& c, double& offset) {
    return text_of(target.get_city_timezone(&c, offset));
  }

  fs::path folder;
  scripted_department d;
};

}  // namespace

// Zone names are matched without regard to case, and the country settles an ambiguous one: CST is
// 8 in "cn" but -6 in "us". Unknown or empty names fall back to an offset of 0 or the zone "utc".
TEST(department_tables, zone_offsets_and_country_zones) {
  department d;
  struct {
    const char* zone;
    const char* country;
    double hours;
  } offsets[] = {{"CST", "cn", 8}, {"cst", "CN", 8}, {"CST", "us", -6}, {"IST", "in", 5.5}, {"Msk", "", 3},
                 {"alphatime", "", -2}, {"brst", "br", -2}, {"xyz", "us", 0}, {"", "", 0}};
  for (const auto& c : offsets) EXPECT_EQ(d.get_timezone_offset(c.zone, c.country), c.hours) << c.zone << " " << c.country;

  struct {
    const char* country;
    const char* zone;
  } zones[] = {{"tw", "cst"}, {"ca", "adt"}, {"uk", "bst"}, {"bg", "eet"}, {"xx", "utc"}, {"BR", "utc"}, {"", "utc"}};
  for (const auto& c : zones) EXPECT_EQ(text_of(d.get_country_timezone(c.country)), c.zone) << c.country;
  EXPECT_EQ(text_of(d.get_country_timezone(nullptr)), "utc");

  double offset = -1;
  // Without a city name, empty or null, the country alone decides: "jp" gives "jst", whose offset
  // is 9. No city database is needed for this.
  EXPECT_EQ(text_of(d.get_timezone("jp", "", offset)), "jst");
  EXPECT_EQ(offset, 9);
  EXPECT_EQ(text_of(d.get_timezone("cn", nullptr, offset)), "cst");
  EXPECT_EQ(offset, 8);
}

// The ends of the valid range are -12 and +14; -12.5 and 20 are reported as invalid, and 1000000
// gives an empty text. Fractions become minutes, so 5.75 reads +5:45 and -3.5 reads -3:30. Half an
// hour has a zero hour part and carries no sign.
TEST(department_tables, utc_offset_texts) {
  department d;
  struct {
    double hours;
    const char* text;
  } cases[] = {{1000000, ""},
               {0, "UTC"},
               {20, "(+20.000000 : invalid UTC?)"},
               {-12.5, "(-12.500000 : invalid UTC?)"},
               {-3.5, "UTC -3:30"},
               {0.5, "UTC 0:30"},
               {5.5, "UTC +5:30"},
               {5.75, "UTC +5:45"},
               {-3, "UTC -3"},
               {14, "UTC +14"},
               {-12, "UTC -12"}};
  for (const auto& c : cases) EXPECT_EQ(text_of(d.utc_offset_text(c.hours)), c.text) << c.hours;
  // How a NaN prints, with or without a sign, depends on the C library, so only the tail of the
  // text is compared.
  EXPECT_NE(text_of(d.utc_offset_text(std::nan(""))).find(" : invalid UTC?)"), std::string::npos);
}

TEST_F(department_test, city_zone_is_asked_once_a_day_and_kept_in_the_file) {
  const openweather_city berlin = city(2950159);
  d.m_answers.push_back(fixture("timezone_berlin.json"));
  double offset = 0;
  EXPECT_EQ(ask(d, berlin, offset), "cest");
  EXPECT_EQ(offset, 2);
  ASSERT_EQ(d.m_requests.size(), 1u);
  EXPECT_EQ(d.m_requests[0].host, "tz.example");
  // The key file's line break is no part of the key.
  EXPECT_EQ(d.m_requests[0].path, "/?key=k3y&format=json&lat=52.520000&lng=13.410000");

  // Fresh up to 86,399 seconds later, and for a clock that went back.
  for (int64 later : {int64{86399}, int64{-5000}}) {
    d.m_now = 1700000000 + later;
    // Reset on each round, so the 2 checked below must come from the cached entry and not from the
    // round before.
    offset = 0;
    EXPECT_EQ(ask(d, berlin, offset), "cest");
    EXPECT_EQ(offset, 2);
  }
  EXPECT_EQ(d.m_requests.size(), 1u);

  // Another department (another process) reads the file instead of asking.
  scripted_department other;
  configure(other);
  // This department's answer queue is empty, so a request would fail and give "utc"; "cest" can
  // only come from the file.
  other.m_now = 1700000000 + 100;
  EXPECT_EQ(ask(other, berlin, offset), "cest");
  EXPECT_TRUE(other.m_requests.empty());
  EXPECT_TRUE(other.m_cache_read);

  // A day later it is asked again.
  d.m_now = 1700000000 + 86400;
  // At exactly 86,400 seconds the entry is stale, one second past the last fresh moment tested
  // above.
  d.m_answers.push_back(fixture("timezone_berlin.json"));
  ask(d, berlin, offset);
  EXPECT_EQ(d.m_requests.size(), 2u);
  // Only the cache file is left in its folder: the temporary file was renamed over it.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder / "cache")) {
    ++files;
    EXPECT_EQ(entry.path().filename(), department::cache_file_name);
  }
  EXPECT_EQ(files, 1);
}

TEST_F(department_test, cities_whose_ids_share_the_low_32_bits_are_kept_apart) {
  const openweather_city a = city(7);
  // The id is 7 + 4294967296 = 4294967303. Cut to 32 bits it would be 7 again, and the second city
  // would get the first one's zone.
  const openweather_city b = city(7 + (int64{1} << 32), -33.87, 151.21);
  d.m_answers.push_back(fixture("timezone_berlin.json"));
  // The service gives the offset in seconds: 36000 / 3600 = 10 hours. The abbreviation is
  // lower-cased before it is returned.
  d.m_answers.push_back(R"({"abbreviation":"AEST","gmtoffset":36000})");
  double offset = 0;
  EXPECT_EQ(ask(d, a, offset), "cest");
  EXPECT_EQ(ask(d, b, offset), "aest");
  EXPECT_EQ(offset, 10);
  EXPECT_EQ(ask(d, a, offset), "cest");
  EXPECT_EQ(d.m_requests.size(), 2u);

  // And so they are in the file.
  scripted_department other;
  configure(other);
  EXPECT_EQ(ask(other, b, offset), "aest");
  EXPECT_EQ(ask(other, a, offset), "cest");
  EXPECT_TRUE(other.m_requests.empty());
}

TEST_F(department_test, a_failed_lookup_gives_utc_and_is_asked_again) {
  const openweather_city c = city(42);
  // Four ways to fail: text that is no JSON, JSON without a zone, no answer at all, and an offset
  // far out of range.
  for (const char* answer : {"timezone_not_json.txt", "timezone_no_zone.json", "", "{\"abbreviation\":\"X\",\"gmtoffset\":1e300}"}) {
    d.m_answers.clear();
    // A leading brace marks an inline answer and other text names a fixture file. The empty string
    // queues nothing, so send_http_get() returns false.
    if (answer[0] == '{') d.m_answers.push_back(answer);
    else if (answer[0] != 0) d.m_answers.push_back(fixture(answer));
    double offset = 7;
    EXPECT_EQ(ask(d, c, offset), "utc") << answer;
    EXPECT_EQ(offset, 0) << answer;
  }
  // The clock stood still, yet each of the four rounds sent a request: a failure is not
  // remembered, neither in memory nor in the file.
  EXPECT_EQ(d.m_requests.size(), 4u);
  EXPECT_EQ(d.m_city_time_zone.get_count(), 0);
  EXPECT_FALSE(fs::exists(folder / "cache" / department::cache_file_name));

  // Once the service answers, the zone is kept; when it fails later, the older zone is used.
  d.m_answers.push_back(fixture("timezone_berlin.json"));
  double offset = 0;
  EXPECT_EQ(ask(d, c, offset), "cest");
  // Two days make the entry stale, so the service is asked again. The bad answer must not replace
  // the zone already known.
  d.m_now += 2 * 86400;
  d.m_answers.push_back(fixture("timezone_not_json.txt"));
  offset = 0;
  EXPECT_EQ(ask(d, c, offset), "cest");
  EXPECT_EQ(offset, 2);
  // Four failures, one success and one failed refresh.
  EXPECT_EQ(d.m_requests.size(), 6u);
}

TEST_F(department_test, nothing_is_asked_without_configuration_or_an_http_system) {
  const openweather_city c = city(42);
  double offset = 5;
  department::settings s = d.get_settings();
  // Both a key file that does not exist and an empty key path must stop the lookup before a
  // request is sent.
  s.timezone_key_file = (folder / "missing.key").c_str();
  d.set_settings(s);
  EXPECT_EQ(ask(d, c, offset), "utc");
  s.timezone_key_file = "";
  d.set_settings(s);
  EXPECT_EQ(ask(d, c, offset), "utc");
  EXPECT_TRUE(d.m_requests.empty());
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(text_of(d.get_timezone("de", "Berlin", offset)), "utc");  // no city database

  // The plain department goes to the framework's HTTP entry point, which has no client while no
  // system exists: a clear debug line that shows neither the key nor the query.
  platform::debug_recorder recorder;
  department plain;
  configure(plain);
  offset = 5;
  EXPECT_EQ(ask(plain, c, offset), "utc");
  EXPECT_EQ(offset, 0);
  const std::string trace = recorder.text();
  // The path sent would be "/?key=k3y&...", and the debug line stops before the question mark.
  EXPECT_NE(trace.find("no HTTP client: GET tz.example/ not sent"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("k3y"), std::string::npos);
  int sunrise = 1, sunset = 1;
  EXPECT_FALSE(plain.get_weather(&c, sunrise, sunset));
  EXPECT_EQ(sunrise, 0);
  EXPECT_EQ(sunset, 0);
  EXPECT_EQ(recorder.text().find("S355"), std::string::npos);
}

TEST(department_cache, file_form_round_trip_and_damage) {
  map<int64, int64, department::time_zone> entries;
  department::time_zone tz;
  tz.m_zone = "cest";
  tz.m_offset = 2;
  tz.m_time = 1700000000;
  entries.set_at(1, tz);
  tz.m_zone = "nzst";
  tz.m_offset = 12;
  // This entry is inserted last but has the lower time, so "newest" in the byte check below means
  // last inserted, not latest m_time.
  tz.m_time = -1;
  entries.set_at(int64{5000000000}, tz);
  const std::string bytes = department::encode_cache(entries);

  // Count, then the newest entry first: key, zone, double, time.
  const std::string first = std::string("\x01\x02", 2) + std::string("\x05\x00\xF2\x05\x2A\x01", 6) + "\x04nzst" +
                            std::string("\0\0\0\0\0\0\x28\x40", 8) + std::string("\x41\x01", 2);
  // A number is a length byte followed by that many bytes, lowest first: 5000000000 is
  // 0x12A05F200, hence 05 and then 00 F2 05 2A 01. For -1 the length byte is 41, with 0x40 marking
  // the sign, followed by the magnitude 1. The zone has a length byte too, and 12.0 is stored as
  // its eight raw bytes.
  EXPECT_EQ(bytes.substr(0, first.size()), first);

  map<int64, int64, department::time_zone> back;
  EXPECT_EQ(department::decode_cache(bytes.data(), bytes.data() + bytes.size(), back), 2);
  department::time_zone got;
  ASSERT_TRUE(back.lookup(int64{5000000000}, got));
  EXPECT_EQ(text_of(got.m_zone), "nzst");
  EXPECT_EQ(got.m_offset, 12);
  EXPECT_EQ(got.m_time, -1);
  ASSERT_TRUE(back.lookup(1, got));
  EXPECT_EQ(got.m_time, 1700000000);

  // A torn file keeps the entries before the damage; an empty one is an empty cache.
  map<int64, int64, department::time_zone> torn;
  // The last entry ends with its time, a length byte and four value bytes. Dropping three bytes
  // leaves that time incomplete, so the entry is discarded and only the one before it counts.
  EXPECT_EQ(department::decode_cache(bytes.data(), bytes.data() + bytes.size() - 3, torn), 1);
  EXPECT_TRUE(torn.contains(int64{5000000000}));
  EXPECT_EQ(department::decode_cache(bytes.data(), bytes.data(), torn), 0);
}

TEST_F(department_test, weather_gives_local_seconds_of_day_and_sends_the_session_in_a_header) {
  const openweather_city berlin = city(2950159);
  // get_weather() looks up the city's zone before it asks for the weather, so the answers are
  // queued in that order and the weather request is m_requests[1].
  d.m_answers.push_back(fixture("timezone_berlin.json"));
  d.m_answers.push_back(fixture("weather_berlin.json"));
  platform::debug_recorder recorder;
  int sunrise = 0, sunset = 0;
  ASSERT_TRUE(d.get_weather(&berlin, sunrise, sunset));
  EXPECT_EQ(sunrise, 6 * 3600 + 26 * 60 + 40);  // 04:26:40 UTC at UTC+2
  // 20:30 UTC plus two hours, 81000 seconds after local midnight.
  EXPECT_EQ(sunset, 22 * 3600 + 30 * 60);
  ASSERT_EQ(d.m_requests.size(), 2u);
  const auto& r = d.m_requests[1];
  EXPECT_EQ(r.host, "account.example");
  // The inner request travels as one parameter, so its own "/", "?", "=" and "&" are
  // percent-encoded. An unencoded "&" would end the parameter before APPID.
  EXPECT_EQ(r.path,
            "/account/openweather?request=%2Fdata%2F2.5%2Fweather%3Fid%3D2950159%26APPID%3D"
            "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(r.path.find("S355"), std::string::npos);
  EXPECT_EQ(r.cookie, "sessid=S355");
  const std::string trace = recorder.text();
  EXPECT_NE(trace.find("sunrise:2023-07-22 06:26:40\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("sunset:2023-07-22 22:30:00\n"), std::string::npos) << trace;
}

TEST_F(department_test, weather_without_its_members_is_a_failure) {
  const openweather_city c = city(2950159);
  // One zone answer is enough for the whole test: it is cached, and the clock does not move.
  d.m_answers.push_back(fixture("timezone_berlin.json"));
  // The last two answers have both members but of the wrong kind: texts, and a sunrise written as
  // 1.69e9 instead of a whole number.
  for (const char* answer : {"weather_no_sys.json", "weather_no_sunset.json", R"({"sys":{"sunrise":"x","sunset":"y"}})",
                             R"({"sys":{"sunrise":1.69e9,"sunset":1690057800}})"}) {
    d.m_answers.push_back(answer[0] == '{' ? std::string(answer) : fixture(answer));
    int sunrise = 5, sunset = 5;
    EXPECT_FALSE(d.get_weather(&c, sunrise, sunset)) << answer;
    // Both results are cleared even if only one member is bad; the last answer has a usable
    // sunset, yet 0 is returned.
    EXPECT_EQ(sunrise, 0);
    EXPECT_EQ(sunset, 0);
  }
  int sunrise = 5, sunset = 5;
  EXPECT_FALSE(d.get_weather(nullptr, sunrise, sunset));
  EXPECT_FALSE(d.get_weather(&c, sunrise, sunset));  // no answer at all

  // No session, no request.
  const std::size_t sent = d.m_requests.size();
  d.set_account_session_id("");
  EXPECT_FALSE(d.get_weather(&c, sunrise, sunset));
  EXPECT_EQ(d.m_requests.size(), sent);

  // An answer that is no JSON: the reader's exception reaches the caller, and the lock is free.
  d.set_account_session_id("S355");
  d.m_answers.push_back(fixture("timezone_not_json.txt"));
  // Unlike the zone lookup, which turns the same text into "utc", get_weather() lets the exception
  // through, so callers must be ready for it.
  EXPECT_ANY_THROW(d.get_weather(&c, sunrise, sunset));
  EXPECT_FALSE(d.get_mutex()->is_held_by_caller());
}

TEST_F(department_test, places_are_found_through_the_city_database) {
  const std::string list = "{\"_id\": 5000000007, \"name\": \"Berlin\", \"country\": \"DE\", \"coord\": {\"lon\": 13.41, \"lat\": 52.52}}\n";
  // The callback supplies the list text and captures by reference, so the list has to outlive the
  // database.
  city_database cities(string((folder / "cities").c_str()), [&](string& text) {
    text = string(list.c_str(), static_cast<strsize>(list.size()));
    return true;
  });
  fs::create_directories(folder / "cities");
  d.set_city_database(&cities);
  d.m_answers.push_back(fixture("timezone_berlin.json"));
  d.m_answers.push_back(fixture("weather_berlin.json"));
  double offset = 0;
  EXPECT_EQ(text_of(d.get_timezone("DE", "Berlin", offset)), "cest");
  EXPECT_EQ(offset, 2);
  int sunrise = 0, sunset = 0;
  EXPECT_TRUE(d.get_city_weather("DE", "Berlin", sunrise, sunset));
  EXPECT_EQ(sunset, 81000);
  // The id is above the 32-bit range and must arrive whole. The encoded "=" and "&" around it make
  // sure no digit is missing.
  EXPECT_NE(d.m_requests.back().path.find("id%3D5000000007%26"), std::string::npos);
  EXPECT_FALSE(d.get_city_weather("DE", "Atlantis", sunrise, sunset));
  EXPECT_EQ(text_of(d.get_timezone("DE", "Atlantis", offset)), "utc");
  EXPECT_EQ(offset, 0);
}

TEST(department_settings, read_from_a_configuration_set) {
  department d;
  property_set configuration;
  configuration["timezone_host"] = "tz.example";
  configuration["weather_app_key"] = "feed";
  d.load_settings(configuration);
  EXPECT_EQ(text_of(d.get_settings().timezone_host), "tz.example");
  EXPECT_EQ(text_of(d.get_settings().weather_app_key), "feed");
  // A key absent from the configuration leaves its setting empty.
  EXPECT_TRUE(d.get_settings().account_host.is_empty());
}

TEST(department_settings, the_cache_file_is_per_user) {
  const char* saved_cache = std::getenv("XDG_CACHE_HOME");
  // The values are copied because setenv() may invalidate the text that getenv() returned. The
  // pointers are afterwards only compared with null.
  const std::string cache_value = saved_cache != nullptr ? saved_cache : "";
  const char* saved_home = std::getenv("HOME");
  const std::string home_value = saved_home != nullptr ? saved_home : "";
  setenv("HOME", "/home/u", 1);
  setenv("XDG_CACHE_HOME", "/var/cache/u", 1);
  EXPECT_EQ(text_of(department::default_cache_path()), "/var/cache/u/zelq/system/datetime_departament_cityTimeZone.bin");
  setenv("XDG_CACHE_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
  EXPECT_EQ(text_of(department::default_cache_path()), "/home/u/.cache/zelq/system/datetime_departament_cityTimeZone.bin");
  // A variable that was not set before is removed, since setting it to an empty text would be a
  // different state. The checks above are EXPECTs, so a mismatch does not skip this restore.
  if (saved_cache != nullptr) setenv("XDG_CACHE_HOME", cache_value.c_str(), 1); else unsetenv("XDG_CACHE_HOME");
  if (saved_home != nullptr) setenv("HOME", home_value.c_str(), 1); else unsetenv("HOME");
}
