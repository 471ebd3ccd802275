// The date-time department's web questions through the HTTP client, against nginx standing in
// for the time-zone service and for the account API that relays weather requests: the request
// texts as the services expect them, the answers read, the day-long cache, and the session id in
// a cookie, never in the address.
#include <gtest/gtest.h>

#include <string>

#include "values/city.h"
#include "quelm/datetime_department.h"
#include "web_peers.h"

namespace {

using namespace web_fixture;

struct datetime_web : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(nginx().up);
    folder = client.home.root() / "datetime";
    stdfs::create_directories(folder);
    write_file((folder / "tz.key").string(), "k3y\n");
    department.reset(new datetime::department(client.system.get()));
    datetime::department::settings s;
    s.timezone_key_file = (folder / "tz.key").c_str();
    s.timezone_host = nginx().url().c_str();
    s.weather_app_key = "0123456789abcdef0123456789abcdef";
    s.account_host = nginx().url().c_str();
    s.cache_path = (folder / "cache.bin").c_str();
    department->set_settings(s);
    city.index = 0;
    city.id = 2950159;
    city.latitude = 52.52;
    city.longitude = 13.41;
    nginx().requests();
  }
  client_fixture::client_system client;
  stdfs::path folder;
  std::unique_ptr<datetime::department> department;
  openweather_city city;
};

TEST_F(datetime_web, ACitysTimeZoneIsAskedOnceADay) {
  nginx().put("timezone.json", R"({"status":"OK","abbreviation":"CEST","gmtoffset":7200})");
  double offset = 0;
  EXPECT_STREQ(department->get_city_timezone(&city, offset).c_str(), "cest");
  EXPECT_EQ(offset, 2);
  const std::vector<std::string> asked = nginx().requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "GET /?key=k3y&format=json&lat=52.520000&lng=13.410000 cookie=-");
  // The next question for the city is the cache's, here and in a department started afresh.
  offset = 0;
  EXPECT_STREQ(department->get_city_timezone(&city, offset).c_str(), "cest");
  datetime::department again(client.system.get());
  again.set_settings(department->get_settings());
  EXPECT_STREQ(again.get_city_timezone(&city, offset).c_str(), "cest");
  EXPECT_EQ(offset, 2);
  EXPECT_TRUE(nginx().requests().empty());
}

TEST_F(datetime_web, AnAnswerThatIsNoZoneGivesUtcAndIsAskedAgainNextTime) {
  for (const char* answer : {"<html>busy</html>", R"({"status":"FAILED"})"}) {
    nginx().put("timezone.json", answer);
    double offset = 5;
    EXPECT_STREQ(department->get_city_timezone(&city, offset).c_str(), "utc") << answer;
    EXPECT_EQ(offset, 0);
  }
  EXPECT_EQ(nginx().requests().size(), 2u);
  // A refused request is no zone either.
  datetime::department::settings s = department->get_settings();
  s.timezone_host = nginx().url("/status404").c_str();
  department->set_settings(s);
  double offset = 5;
  EXPECT_STREQ(department->get_city_timezone(&city, offset).c_str(), "utc");
}

TEST_F(datetime_web, SunriseAndSunsetComeThroughTheAccountApiWithTheSessionInACookie) {
  nginx().put("timezone.json", R"({"abbreviation":"CET","gmtoffset":3600})");
  // 2023-11-14 06:30:00 and 15:45:10 UTC.
  nginx().put("weather.json", R"({"sys":{"sunrise":1699943400,"sunset":1699976710},"name":"Berlin"})");
  department->set_account_session_id("S355");
  int sunrise = 0, sunset = 0;
  ASSERT_TRUE(department->get_weather(&city, sunrise, sunset));
  // Seconds of the city's day: an hour east of UTC.
  EXPECT_EQ(sunrise, 7 * 3600 + 30 * 60);
  EXPECT_EQ(sunset, 16 * 3600 + 45 * 60 + 10);
  const std::vector<std::string> asked = nginx().requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], "GET /account/openweather?request=%2Fdata%2F2.5%2Fweather%3Fid%3D2950159%26APPID%3D"
                      "0123456789abcdef0123456789abcdef cookie=sessid=S355");
  // An answer without the times is no weather.
  nginx().put("weather.json", R"({"sys":{}})");
  EXPECT_FALSE(department->get_weather(&city, sunrise, sunset));
  EXPECT_EQ(sunrise, 0);
}

}  // namespace
