// Date and time formatting: patterns, ISO weeks and weekdays, calendar-value texts, ago texts, names.
#include <cstring>
#include <ctime>
#include <limits>

#include "object_model/exception/exception.h"
#include "text/string_table.h"
#include "values/datetime.h"
#include "zone_fixture.h"

using dtime = datetime::time;
using datetime::calendar;

TEST_F(zone_test, patterns_utc_local_and_zone) {
  dtime t(1470647107);  // 2016-08-08 09:05:07 UTC, 11:05:07 local
  // format() works in UTC. Day 221 is the 213 days up to the end of July in a leap year plus 8.
  EXPECT_STREQ(t.format("%Y-%m-%d %H:%M:%S %A %j"), "2016-08-08 09:05:07 Monday 221");
  string stored;
  t.format(stored, "%H");
  EXPECT_STREQ(stored, "09");
  EXPECT_STREQ(t.format(std::string(200, 'x').c_str()), "");  // does not fit 128 bytes
  // The year of the largest int64 does not fit the int that std::tm holds, and the result is an
  // empty text.
  EXPECT_STREQ(dtime(std::numeric_limits<int64>::max()).format("%Y"), "");

  // format_fields() uses the local zone and replaces only the numeric codes it knows; %A and even
  // %% stay as written.
  EXPECT_STREQ(t.format_fields("%Y/%m/%d %H:%M:%S %A %%"), "2016/08/08 11:05:07 %A %%");
  // When the time cannot be split, the date fields read as 0 and the clock fields as -1, and they
  // are still printed.
  EXPECT_STREQ(dtime(std::numeric_limits<int64>::max()).format_fields("%Y-%m-%d %H:%M:%S"), "0-00-00 -1:-1:-1");
  // The offset is in seconds: 09:05 UTC less four hours is 05:05.
  EXPECT_STREQ(datetime::zonetime(t, -4 * 3600).format("%d %H:%M"), "08 05:05");
  // Each %V is replaced, not just the first, and the other codes are still formatted.
  EXPECT_STREQ(datetime::format_with_week("W%V %Y W%V", t), "W32 2016 W32");
  EXPECT_STREQ(datetime::format_with_week("%j", t), "221");
  // The text depends on the clock, so only its length is checked: 10 for a date, 1 for a blank and
  // 8 for a time.
  EXPECT_EQ(datetime::now_text().get_length(), 19);
}

TEST(datetime_http_dates, english_forms_of_times_and_of_fields) {
  // The rows cover the epoch, a second before it, the leap day of a century year and the last
  // second with a four-digit year.
  struct {
    int64 t;
    const char* imf;
    const char* cookie;
  } times[] = {
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-1994 08:49:37 GMT"},
      {0, "Thu, 01 Jan 1970 00:00:00 GMT", "Thursday, 01-Jan-1970 00:00:00 GMT"},
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT", "Wednesday, 31-Dec-1969 23:59:59 GMT"},
      {951825600, "Tue, 29 Feb 2000 12:00:00 GMT", "Tuesday, 29-Feb-2000 12:00:00 GMT"},
      {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT", "Friday, 31-Dec-9999 23:59:59 GMT"},
  };
  for (const auto& c : times) {
    EXPECT_STREQ(datetime::http_date_text(dtime(c.t), datetime::http_date::imf_fixdate), c.imf) << c.t;
    EXPECT_STREQ(datetime::http_date_text(dtime(c.t), datetime::http_date::cookie_expiry), c.cookie) << c.t;
  }
  EXPECT_STREQ(datetime::http_date_text(dtime(std::numeric_limits<int64>::max()), datetime::http_date::imf_fixdate), "");

  // Fields are written as they stand; only a weekday needs a calendar date.
  struct {
    int year, month, day, hour;
    const char* imf;
    const char* cookie;
  } fields[] = {
      {2024, 1, 31, 12, "Wed, 31 Jan 2024 12:00:00 GMT", "Wednesday, 31-Jan-2024 12:00:00 GMT"},
      {2023, 2, 29, 0, "???, 29 Feb 2023 00:00:00 GMT", "???, 29-Feb-2023 00:00:00 GMT"},
      {2024, 13, 1, 0, "???, 01 ??? 2024 00:00:00 GMT", "???, 01-???" "-2024 00:00:00 GMT"},
      {2024, 0, 0, 99, "???, 00 ??? 2024 99:00:00 GMT", "???, 00-???" "-2024 99:00:00 GMT"},
      {999, 3, 1, 0, "Fri, 01 Mar 999 00:00:00 GMT", "Friday, 01-Mar-0999 00:00:00 GMT"},
  };
  for (const auto& c : fields) {
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    // std::tm counts months from 0, so months 0 and 13 become -1 and 12, both outside the range
    // with a name.
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    // A 3 would mean Wednesday, yet the year 999 row expects Friday, so the weekday has to come
    // from the date.
    tm.tm_wday = 3;  // not read
    EXPECT_STREQ(datetime::http_date_text(tm, datetime::http_date::imf_fixdate), c.imf) << c.imf;
    EXPECT_STREQ(datetime::http_date_text(tm, datetime::http_date::cookie_expiry), c.cookie) << c.cookie;
  }
}

TEST(datetime_http_dates, english_names_by_number_and_by_text) {
  EXPECT_STREQ(datetime::english_month_abbreviation(1), "Jan");
  EXPECT_STREQ(datetime::english_month_abbreviation(12), "Dec");
  // Months are numbered from 1 and weekdays from 0 for Sunday, so 0 is out of range here while 7
  // is out of range for weekdays.
  EXPECT_STREQ(datetime::english_month_abbreviation(0), "???");
  EXPECT_STREQ(datetime::english_weekday_abbreviation(6), "Sat");
  EXPECT_STREQ(datetime::english_weekday_abbreviation(7), "???");
  // Each text is tried as a month and as a weekday, with -1 for no match. Case is ignored, but the
  // length must be exactly three: "Sept" and "Ja" both fail.
  struct {
    const char* text;
    int month, weekday;
  } cases[] = {
      {"jan", 1, -1}, {"DEC", 12, -1}, {"sEp", 9, -1}, {"sun", -1, 0}, {"SAT", -1, 6}, {"Sept", -1, -1},
      {"Ja", -1, -1}, {"", -1, -1},    {"j\xE1n", -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(datetime::english_month_of(c.text, std::strlen(c.text)), c.month) << c.text;
    EXPECT_EQ(datetime::english_weekday_of(c.text, std::strlen(c.text)), c.weekday) << c.text;
  }
  EXPECT_EQ(datetime::english_month_of("Mayday", 3), 5);  // the length given, not the terminator
  EXPECT_EQ(datetime::english_month_of(nullptr, 3), -1);
}

TEST(datetime_calendar, weekdays_and_iso_weeks) {
  // The ISO weekday runs from 0 for Monday to 6 for Sunday. Weeks may belong to the neighbouring
  // year: Monday 31 December 2018 is in week 1, and Friday 1 January 2016 is still in week 53.
  struct {
    int y, m, d, iso_week, iso_weekday;
  } cases[] = {
      {2018, 12, 31, 1, 0}, {2016, 1, 1, 53, 4}, {2015, 12, 31, 53, 3}, {2020, 12, 31, 53, 3},
      {2021, 1, 3, 53, 6},  {2016, 8, 8, 32, 0}, {2000, 2, 29, 9, 1},   {1900, 3, 1, 9, 3},
      {2026, 12, 15, 51, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(datetime::get_iso_week(c.y, c.m, c.d), c.iso_week) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(datetime::get_iso_weekday(c.y, c.m, c.d), c.iso_weekday) << c.y << "-" << c.m << "-" << c.d;
    // get_weekday() starts at Sunday instead, so Sunday moves from 6 to (6 + 1) % 7 = 0 and Monday
    // from 0 to 1.
    EXPECT_EQ(datetime::get_weekday(c.y, c.m, c.d), (c.iso_weekday + 1) % 7) << c.y << "-" << c.m << "-" << c.d;
  }
  EXPECT_EQ(calendar::get_month_day_count(2000, 2), 29);
  // 1900 is divisible by 100 but not by 400, so it has no leap day, unlike 2000.
  EXPECT_EQ(calendar::get_month_day_count(1900, 2), 28);
  EXPECT_EQ(calendar::get_month_day_count(2023, 12), 31);
  EXPECT_THROW(calendar::get_month_day_count(2023, 13), invalid_argument_exception);
  EXPECT_EQ(calendar::get_days_before_month(2016, 1), 0);
  // January's 31 days and a leap February's 29 make 60.
  EXPECT_EQ(calendar::get_days_before_month(2016, 3), 60);
  // These two do not use ISO numbering: 8 January 2016 is a Friday in ISO week 1, but the results
  // are 2 and 0.
  EXPECT_EQ(calendar::get_week_of_year(2016, 1, 8), 2);
  EXPECT_EQ(calendar::get_weekday_index(2016, 1, 8), 0);
}

TEST_F(zone_test, day_of_week_of_local_date) {
  EXPECT_EQ(datetime::get_day_of_week(2016, 8, 8), 1);
  // Taking 1900 from this year to fill std::tm would overflow 32 bits, so it must be rejected.
  EXPECT_THROW(datetime::get_day_of_week(std::numeric_limits<int32>::min(), 1, 1), invalid_argument_exception);
}

TEST_F(zone_test, text_of_calendar_values) {
  using datetime::value;
  // Span parts that are zero are left out, the last two are joined by "and", and both 1 and -1
  // take the singular. Points in time drop the seconds when they are zero, and the whole clock
  // part when it is midnight.
  struct {
    value v;
    const char* text;
  } cases[] = {
      {value::span(1, 0, 2, 0, 0, 0), "1 year and 2 days"},
      {value::span(1, 2, 3, 0, 0, 0), "1 year, 2 months and 3 days"},
      {value::span(0, 0, 0, 0, -1, 0), "-1 minute"},
      {value::span(0, 0, 0, 2, 0, 5), "2 hours and 5 seconds"},
      {value::span(0, 0, 0, 0, 0, 0), ""},
      {value(2016, 8, 8, 0, 0, 0, false), "2016-August-08"},
      {value(2016, 8, 8, 9, 5, 0, false), "2016-August-08 09:05"},
      {value(2016, 8, 8, 9, 5, 7, false), "2016-August-08 09:05:07"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.v.get_text(nullptr), c.text);
}

TEST(datetime_names, english_and_localised_tables) {
  EXPECT_STREQ(calendar::get_month_text(nullptr, 8), "August");
  EXPECT_STREQ(calendar::get_month_short_text(nullptr, 1), "Jan");
  EXPECT_STREQ(calendar::get_weekday_long_text(nullptr, 1), "Sunday");
  EXPECT_STREQ(calendar::get_weekday_tiny_text(nullptr, 7), "Sa");

  quelm::str tables;
  // The table index starts at 0, so month 8 is looked up as entry 7.
  tables.set(id("datetimestr_month[7]"), id("en"), id("en"), "Agosto");
  tables.set(id("about %HOURS% hours ago"), id("en"), id("en"), "hace %HOURS% horas");
  quelm::str_context context;
  context.prepare(&tables);
  EXPECT_STREQ(calendar::get_month_text(&context, 8), "Agosto");
  // A table without the text gives the id itself.
  EXPECT_STREQ(calendar::get_month_text(&context, 9), "datetimestr_month[8]");
  // Exactly five hours leaves no minutes, which selects the template with hours alone; the
  // placeholder is filled in after translation.
  EXPECT_STREQ(calendar::get_ago_text(&context, dtime(100000), dtime(100000 - 5 * 3600)), "hace 5 horas");
}

TEST(datetime_ago, texts_by_elapsed_time) {
  const int64 now = 1470647107;  // 2016-08-08 09:05:07 UTC
  // A negative elapsed time stays in the seconds form. 3725 seconds is 1 hour and 2 minutes, with
  // the last 5 seconds dropped. At 24 hours the text is still relative, while 90000 seconds, or 25
  // hours, gives a UTC date. The month and then the year are added once they differ from those of
  // now.
  struct {
    int64 elapsed;
    const char* text;
  } cases[] = {
      {-5, "about -5 seconds ago"},
      {59, "about 59 seconds ago"},
      {60, "about 1 minute and 0 seconds ago"},
      {150, "about 2 minutes and 30 seconds ago"},
      {3599, "about 59 minutes ago"},
      {3600 + 125, "about 1 hour and 2 minutes ago"},
      {7200 + 60 * 59, "about 2 hours and 59 minutes ago"},
      {24 * 3600, "about 24 hours ago"},
      {90000, "07 08:05:07"},
      {10 * 86400, "July-29 09:05:07"},
      {400 * 86400, "2015-July-05 09:05:07"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(calendar::get_ago_text(nullptr, dtime(now), dtime(now - c.elapsed)), c.text) << c.elapsed;
}
