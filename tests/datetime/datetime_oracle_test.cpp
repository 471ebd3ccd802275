// Formatting, ISO weeks and parsing over a sweep of times, for an outside reference: the script
// beside this file (check_dates.py, run by ctest) compares every line with python's time and
// datetime modules under the same zone text. Without DATETIME_TABLE_OUT the case checks a few
// rows here only.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "values/datetime.h"
#include "zone_fixture.h"

using dtime = datetime::time;

namespace {

// The sweep: every 37 days and 12345 seconds from 1970 to 2100, plus the year ends around ISO
// week 53, the 32-bit rollover and both summer-time changes of 2016.
std::vector<int64> sweep() {
  std::vector<int64> times;
  for (int64 t = 0; t < 4102444800; t += 37 * 86400 + 12345) times.push_back(t);
  const int64 fixed[] = {1451520000, 1451606399, 1451606400, 1451865600, 1609372800, 1609459200, 1609718400,
                         2147483647, 2147483648, 946684799,  1459040399, 1459040400, 1477789199, 1477789200,
                         4102444799, 1545868800, 1546214400, 1546300800};
  for (int64 t : fixed) times.push_back(t);
  return times;
}

const char* const codes[] = {"%Y", "%m", "%d", "%H", "%M", "%S", "%j", "%a", "%A", "%b",
                             "%B", "%w", "%y", "%U", "%W", "%p", "%I", "%%"};

}  // namespace

TEST_F(zone_test, sweep_for_the_outside_reference) {
  std::string table;
  char line[256];
  for (int64 t : sweep()) {
    const dtime when(t);
    for (const char* code : codes) {
      std::snprintf(line, sizeof line, "utc\t%lld\t%s\t%s\n", static_cast<long long>(t), code,
                    when.format(code).c_str());
      table += line;
    }
    // Local fields under the fixture's zone.
    std::snprintf(line, sizeof line, "local\t%lld\t%s\n", static_cast<long long>(t),
                  when.format_fields("%Y-%m-%d %H:%M:%S").c_str());
    table += line;
    const int y = when.get_gmt_year(), m = when.get_gmt_month(), d = when.get_gmt_day();
    std::snprintf(line, sizeof line, "week\t%d\t%d\t%d\t%d\t%d\n", y, m, d, datetime::get_iso_week(y, m, d),
                  datetime::get_iso_weekday(y, m, d));
    table += line;
    // Reading the written text back: in UTC, and in the local zone.
    int32 selector = 0, counter = 1;
    const string utc_text = when.format("%Y-%m-%d %H:%M:%S") + " UTC";
    const datetime::value utc = datetime::parse_text(nullptr, nullptr, utc_text, selector, counter, false);
    std::snprintf(line, sizeof line, "parse\t%s\t%lld\n", utc_text.c_str(), static_cast<long long>(utc.get_time().m_time));
    table += line;
    const string local_text = when.format_fields("%Y:%m:%d %H:%M:%S");
    selector = 0;
    counter = 1;
    const datetime::value local = datetime::parse_text(nullptr, nullptr, local_text, selector, counter, false);
    std::snprintf(line, sizeof line, "parse_local\t%s\t%lld\n", local_text.c_str(),
                  static_cast<long long>(local.get_time().m_time));
    table += line;
  }
  // A few rows checked here as well.
  EXPECT_NE(table.find("utc\t1451606400\t%A\tFriday\n"), std::string::npos);
  EXPECT_NE(table.find("week\t2016\t1\t1\t53\t4\n"), std::string::npos);
  EXPECT_NE(table.find("local\t1459040400\t2016-03-27 03:00:00\n"), std::string::npos);
  EXPECT_NE(table.find("parse\t2038-01-19 03:14:08 UTC\t2147483648\n"), std::string::npos);

  const char* out = std::getenv("DATETIME_TABLE_OUT");
  if (out == nullptr || *out == 0) GTEST_SKIP() << "DATETIME_TABLE_OUT not set: no table for the outside reference";
  std::FILE* f = std::fopen((std::string(out) + "/dates.tsv").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fwrite(table.data(), 1, table.size(), f), table.size());
  std::fclose(f);
}

TEST_F(zone_test, the_hour_that_occurs_twice_keeps_its_reading) {
  // 02:00 local on 2016-10-30 is first summer time (00:00 UTC), then standard time (01:00 UTC).
  for (int64 t : {int64{1477785600}, int64{1477787400}, int64{1477789200}, int64{1477791000}}) {
    datetime::value v;
    v.set(dtime(t));
    EXPECT_EQ(v.get_time().m_time, t);
    int32 selector = 0, counter = 1;
    const string text = dtime(t).format("%Y-%m-%d %H:%M:%S UTC");
    EXPECT_EQ(datetime::parse_text(nullptr, nullptr, text, selector, counter, false).get_time().m_time, t) << text.c_str();
  }
  // Fields changed after setting read as the runtime reads them: the hint moves nothing else.
  datetime::value v;
  v.set(dtime(1470647107));  // summer
  v.m_month = 12;
  EXPECT_EQ(v.get_time(), dtime(2016, 12, 8, 11, 5, 7));
  EXPECT_TRUE(v == datetime::value(2016, 12, 8, 11, 5, 7, false));
}
