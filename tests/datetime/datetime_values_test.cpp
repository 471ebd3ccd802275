// Date and time values: construction from fields, field readers, arithmetic, durations, file times.
#include <cstring>
#include <limits>

#include "object_model/exception/dump_context.h"
#include "object_model/exception/exception.h"
#include "platform/debug/debug.h"
#include "values/datetime.h"
#include "zone_fixture.h"

using dtime = datetime::time;

// Pins the exact numbers the date and time types give, so a change of rounding, carry or failure
// value shows up here. A time is a count of seconds since 1970 in m_time; calendar fields are
// turned into it and read back, in the local zone or in UTC. Cases under zone_test need the
// fixture's Central European zone, because their local hours depend on it; the plain TEST cases
// give the same results in any zone. A datetime::value keeps separate fields, as a date or as a
// span, while a duration keeps seconds plus nanoseconds.
TEST_F(zone_test, local_and_utc_construction) {
  // 2016-08-08 10:00 in summer time (UTC+2) and the same fields read as UTC.
  EXPECT_EQ(dtime(2016, 8, 8, 10, 0, 0).m_time, 1470643200);
  // The same fields read as UTC lie 7200 s later, because local summer time runs two hours ahead:
  // 1470643200 + 7200 = 1470650400.
  EXPECT_EQ(dtime::from_gmt(2016, 8, 8, 10, 0, 0).m_time, 1470650400);
  // Out-of-range fields are normalised: 32 July is 1 August.
  EXPECT_EQ(dtime(2016, 7, 32, 0, 0, 0), dtime(2016, 8, 1, 0, 0, 0));
}

TEST_F(zone_test, field_readers_local_and_utc) {
  dtime t(1470643200);  // 2016-08-08 08:00:00 UTC, a Monday
  EXPECT_EQ(t.get_year(), 2016);
  EXPECT_EQ(t.get_month(), 8);
  EXPECT_EQ(t.get_day(), 8);
  EXPECT_EQ(t.get_hour(), 10);
  EXPECT_EQ(t.get_gmt_hour(), 8);
  EXPECT_EQ(t.get_day_of_week(), 2);  // Sunday = 1
  // The key is (year - 1900) * 500 + zero-based month * 40 + day, here 58288. A day stays below 40
  // and month and day together below 500, so keys are unique and rise with the date.
  EXPECT_EQ(t.get_day_key(), 116 * 500 + 7 * 40 + 8);
  EXPECT_EQ(t.get_second_of_day(), 10 * 3600);
  EXPECT_EQ(t.get_gmt_second_of_day(), 8 * 3600);
  // Local 00:30 is still the previous day in UTC.
  dtime late(2016, 8, 9, 0, 30, 0);
  EXPECT_NE(late.get_day_key(), late.get_gmt_day_key());
}

TEST_F(zone_test, unbreakable_time_gives_failure_values) {
  // The year of this many seconds does not fit the int in std::tm, so the time cannot be broken
  // into fields.
  dtime t(std::numeric_limits<int64>::max());
  // Readers whose real values start at 1 fail with 0; hour and second fail with -1, because 0 is a
  // real hour and second.
  EXPECT_EQ(t.get_year(), 0);
  EXPECT_EQ(t.get_month(), 0);
  EXPECT_EQ(t.get_day_of_week(), 0);
  EXPECT_EQ(t.get_hour(), -1);
  EXPECT_EQ(t.get_gmt_second(), -1);
  EXPECT_EQ(t.get_day_key(), 0);
  std::tm fields{};
  EXPECT_EQ(t.get_local_tm(&fields), nullptr);
  // Time 0 itself breaks down fine; here the null output pointer alone gives the null result.
  EXPECT_EQ(dtime(0).get_gmt_tm(nullptr), nullptr);
  SYSTEMTIME st{};
  EXPECT_FALSE(t.get_as_system_time(st));
  SYSTEMTIME zero = t.to_system_time();
  EXPECT_EQ(zero.wYear, 0);
  datetime::value v;
  v.set(t);
  // The value takes over the readers' failure results field by field. The last argument, false,
  // marks it as a date and not a span.
  EXPECT_EQ(v, datetime::value(0, 0, 0, -1, -1, -1, false));
}

TEST_F(zone_test, system_time_dos_time_and_file_time) {
  SYSTEMTIME old{};
  old.wYear = 1899;
  old.wMonth = 5;
  old.wDay = 1;
  // A year before 1900 gives time 0, neither a negative count nor an exception.
  EXPECT_EQ(dtime(old).m_time, 0);

  // DOS date 0x4A21 / time 0x6000: 2017-01-01 12:00:00 local (UTC+1 in winter).
  dtime dos(static_cast<WORD>(0x4A21), static_cast<WORD>(0x6000));
  // The date word packs 7 bits of year since 1980, 4 of month and 5 of day: 37, 1, 1. The hour is
  // the top 5 bits of the time word, 12. Local noon in winter is 11:00 UTC.
  EXPECT_EQ(dos.m_time, 1483268400);

  // A file time shows in local fields and comes back through to_file_time unshifted.
  dtime t(1470643200);
  FILETIME utc{};
  // File times count 100 ns ticks from 1601, which is 11644473600 s before 1970; a second is
  // 10000000 ticks.
  uint64 ticks = (1470643200ULL + 11644473600ULL) * 10000000ULL;
  utc.dwLowDateTime = static_cast<DWORD>(ticks);
  utc.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  EXPECT_EQ(dtime(utc), t);
  SYSTEMTIME st = t.to_system_time();
  EXPECT_EQ(st.wHour, 10);
  // SYSTEMTIME counts Sunday as 0, so Monday is 1 here but 2 from get_day_of_week.
  EXPECT_EQ(st.wDayOfWeek, 1);
  FILETIME local = t.to_file_time();
  uint64 local_ticks = (static_cast<uint64>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
  // to_file_time encodes the local fields, two hours ahead of utc. The FILETIME constructor reads
  // UTC, so the two are not inverses of each other.
  EXPECT_EQ(local_ticks, ticks + 7200ULL * 10000000ULL);
  EXPECT_TRUE(file_time_is_local_convertible(utc));
  // The shift of 7200 s is more ticks than 32 bits hold, so both halves change on the way out and
  // both must be restored.
  FILETIME back = local_to_file_time(file_time_to_local(utc));
  EXPECT_EQ(back.dwLowDateTime, utc.dwLowDateTime);
  EXPECT_EQ(back.dwHighDateTime, utc.dwHighDateTime);

  FILETIME huge{0xFFFFFFFFu, 0xFFFFFFFFu};
  EXPECT_THROW(dtime{huge}, invalid_argument_exception);
}

TEST_F(zone_test, start_of_week_is_sunday_midnight) {
  dtime t(2016, 8, 10, 15, 20, 0);  // Wednesday
  // Wednesday the 10th goes back three days to Sunday the 7th, and the 15:20 is dropped.
  EXPECT_EQ(t.start_of_week(), dtime(2016, 8, 7, 0, 0, 0));
}

TEST(datetime_time, arithmetic_and_dump) {
  dtime t(1000);
  EXPECT_EQ((t + time_span(60)).m_time, 1060);
  // A plain integer operand counts seconds.
  EXPECT_EQ((t - int64{10}).m_time, 990);
  EXPECT_EQ((dtime(1500) - t).get_total_seconds(), 500);
  dtime shifted(1000);
  shifted += duration(int64{1499}, duration::unit_millisecond);  // rounds to 1 s
  EXPECT_EQ(shifted.m_time, 1001);
  shifted += duration(int64{1500}, duration::unit_millisecond);  // rounds up to 2 s
  EXPECT_EQ(shifted.m_time, 1003);
  EXPECT_LT(dtime(1), dtime(2));

  platform::debug_recorder recorder;
  dump_context context;
  // The count is 2^32 + 5. The dump calls it invalid and prints only its low 32 bits, hence #5
  // below; -2 is printed with its sign.
  dtime(0x1'0000'0005LL).dump(context);
  datetime::zonetime(dtime(-2), 3600).dump(context);
  time_span(1, 2, 3, 4).dump(context);
  context.flush();
  std::string text = recorder.text();
  EXPECT_NE(text.find("::datetime::time(invalid #5)"), std::string::npos) << text;
  EXPECT_NE(text.find("::datetime::zonetime(invalid #-2)"), std::string::npos) << text;
  EXPECT_NE(text.find("time_span(1 days, 2 hours, 3 minutes and 4 seconds)"), std::string::npos) << text;
}

TEST(datetime_time_span, parts_and_format) {
  time_span span(1, 2, 3, 4);
  EXPECT_EQ(span.get_total_seconds(), 93784);
  EXPECT_EQ(span.get_days(), 1);
  EXPECT_EQ(span.get_hours(), 2);
  EXPECT_EQ(span.get_minutes(), 3);
  EXPECT_EQ(span.get_seconds(), 4);
  // 1440 + 120 + 3 minutes; the 4 left-over seconds are dropped.
  EXPECT_EQ(span.get_total_minutes(), 1563);
  EXPECT_STREQ(span.format("%D days %H:%M:%S 100%%"), "1 days 02:03:04 100%");
  // The # flag is accepted but does not strip the leading zero.
  EXPECT_STREQ(span.format("%#H"), "02");
  // A span has no calendar year, so a date-only code throws instead of being copied through.
  EXPECT_THROW(span.format("%Y"), invalid_argument_exception);
}

TEST(datetime_zonetime, fields_are_utc_plus_offset) {
  datetime::zonetime z(dtime(1470643200), -5 * 3600);  // 03:00 at UTC-5
  EXPECT_EQ(z.get_hour(), 3);
  EXPECT_EQ(z.get_day(), 8);
  EXPECT_EQ(z.get_second_of_day(), 3 * 3600);
  // 08:00 UTC less nine hours is 23:00 on Sunday the 7th, so the day and the weekday move along
  // with the hour.
  datetime::zonetime west(dtime(1470643200), -9 * 3600);  // previous day
  EXPECT_EQ(west.get_day(), 7);
  EXPECT_EQ(west.get_day_of_week(), 1);
  std::tm fields{};
  ASSERT_NE(west.get_tm(&fields), nullptr);
  EXPECT_EQ(fields.tm_hour, 23);
}

TEST(datetime_value, span_arithmetic) {
  using datetime::value;
  value s = value::span(0, 0, 0, 1, 30, 0) * 2.0;
  EXPECT_EQ(s, value::span(0, 0, 0, 3, 0, 0));
  EXPECT_EQ(value::span(0, 0, 0, 0, 0, 90) / 2.0, value::span(0, 0, 0, 0, 0, 45));
  // Carries run seconds -> minutes -> hours -> days, never into months.
  EXPECT_EQ(value::span(0, 1, 40, 23, 59, 30) + value::span(1, 2, 0, 0, 0, 45), value::span(1, 3, 41, 0, 0, 15));
  // Subtraction does not borrow: 0 - 30 seconds stays -30 beside two positive days.
  EXPECT_EQ(value::span(5, 5, 3, 0, 0, 0) - value::span(1, 1, 1, 0, 0, 30), value::span(4, 4, 2, 0, 0, -30));
  // A month counts as 30.4375 days and a year as 365.25. The sum, 396.6875 days, is cut to 396
  // whole days before the 3661 s of the time part are added.
  EXPECT_EQ(value::span(1, 1, 1, 1, 1, 1).get_span().get_total_seconds(),
            static_cast<int64>(1 * 30.4375 + 1 + 365.25) * 86400 + 3661);
  EXPECT_DOUBLE_EQ(value::span(0, 0, 1, 0, 0, 0).get_total_hours(), 24.0);
  // get_total_days takes a year as 365.2425 days, not the 365.25 of get_span, so totals from the
  // two must not be mixed.
  EXPECT_DOUBLE_EQ(value::span(1, 0, 0, 0, 0, 0).get_total_days(), 31556952.0 / 86400.0);
}

TEST_F(zone_test, date_arithmetic_and_errors) {
  using datetime::value;
  value date(2016, 8, 8, 10, 0, 0, false);
  EXPECT_EQ(date.get_time(), dtime(2016, 8, 8, 10, 0, 0));
  value later = date + value::span(0, 0, 1, 2, 0, 0);
  EXPECT_EQ(later, value(2016, 8, 9, 12, 0, 0, false));
  EXPECT_EQ(value::span(0, 0, 1, 0, 0, 0) + date, value(2016, 8, 9, 10, 0, 0, false));
  // With a date the days do cross month ends, unlike span arithmetic: eight days before 8 August
  // is 31 July.
  EXPECT_EQ(date - value::span(0, 0, 8, 0, 0, 0), value(2016, 7, 31, 10, 0, 0, false));
  // Differences of dates keep truncating carries: 1 hour, -59 minutes, -30 seconds.
  EXPECT_EQ(date - value(2016, 8, 8, 9, 59, 30, false), value::span(0, 0, 0, 1, -59, -30));
  // Each field is subtracted on its own, so 0 - 10 hours stays -10 and takes nothing from the two
  // days.
  EXPECT_EQ(value(2017, 9, 10, 0, 0, 0, false) - date, value::span(1, 1, 2, -10, 0, 0));

  // The operators throw a plain const char*, so that is the type caught; another type would escape
  // and fail the test. An operation that does not throw gives an empty text, which matches none of
  // the messages.
  auto thrown = [](auto operation) -> std::string {
    try {
      operation();
    } catch (const char* text) {
      return text;
    }
    return "";
  };
  EXPECT_EQ(thrown([&] { return date + date; }), "cannot add two dates");
  EXPECT_EQ(thrown([&] { return value::span(0, 0, 1, 0, 0, 0) - date; }), "cannot subtract a date from a span");
  EXPECT_EQ(thrown([&] { return date * 2.0; }), "cannot multiply a date");
  // Division reports the same text as multiplication.
  EXPECT_EQ(thrown([&] { return date / 2.0; }), "cannot multiply a date");
  // For fields that make no time, get_time answers -1, while the dtime constructor below throws on
  // the same year.
  EXPECT_EQ(value(std::numeric_limits<int32>::min(), 1, 1, 0, 0, 0, false).get_time().m_time, -1);
  EXPECT_THROW(dtime(std::numeric_limits<int32>::min(), 1, 1, 0, 0, 0), invalid_argument_exception);
}

TEST(datetime_duration, units_normalising_and_milliseconds) {
  // Each count splits into whole seconds and a remainder in nanoseconds: 2500001 microseconds are
  // 2 s and 500001 microseconds, which is 500001000 ns.
  struct {
    int64 count;
    int32 unit;
    int64 seconds;
    int64 nanos;
  } cases[] = {
      {1500, duration::unit_millisecond, 1, 500000000},
      {2500001, duration::unit_microsecond, 2, 500001000},
      {3000000007LL, duration::unit_nanosecond, 3, 7},
      {7, duration::unit_second, 7, 0},
      {2, duration::unit_minute, 120, 0},
      {3, duration::unit_hour, 10800, 0},
  };
  for (const auto& c : cases) {
    duration d(c.count, c.unit);
    EXPECT_EQ(d.get_seconds(), c.seconds) << c.count;
    EXPECT_EQ(d.get_nanoseconds(), c.nanos) << c.count;
    EXPECT_FALSE(d.is_infinite());
  }
  duration half(1.25, duration::unit_second);
  EXPECT_EQ(half.get_seconds(), 1);
  EXPECT_EQ(half.get_nanoseconds(), 250000000);
  duration minute(0.5, duration::unit_minute);
  EXPECT_EQ(minute.get_seconds(), 30);
  EXPECT_EQ(minute.get_nanoseconds(), 0);
  duration set;
  set.set_milliseconds(61'250);
  EXPECT_FALSE(set.is_infinite());
  EXPECT_EQ(set.get_seconds(), 61);
  EXPECT_EQ(set.get_nanoseconds(), 250'000'000);
  EXPECT_TRUE(set.is_non_zero());
  set.set_milliseconds(-1'500);  // the remainder keeps the count's sign
  EXPECT_EQ(set.get_seconds(), -1);
  EXPECT_EQ(set.get_nanoseconds(), -500'000'000);
  set.clear();
  EXPECT_FALSE(set.is_non_zero());
  // The argument types pick the constructor: two int64 are seconds and nanoseconds, while a 32-bit
  // second argument is a unit. One nanosecond already counts as non-zero.
  EXPECT_TRUE(duration(int64{0}, int64{1}).is_non_zero());
  // The 6 is an int and so a unit, and no unit has that number.
  EXPECT_THROW(duration(int64{1}, 6), invalid_argument_exception);
  EXPECT_THROW(duration(1.0, -1), invalid_argument_exception);

  duration raw(int64{1}, int64{2500000000LL});
  // normalise returns the seconds it moved out of the nanoseconds: 2500000000 ns give 2, leaving 1
  // + 2 = 3 s and 500000000 ns.
  EXPECT_EQ(raw.normalise(), 2);
  EXPECT_EQ(raw.get_seconds(), 3);
  EXPECT_EQ(raw.get_nanoseconds(), 500000000);
  duration negative(int64{1}, int64{-1});
  // A negative remainder borrows a second here, whereas set_milliseconds above leaves it negative.
  negative.normalise();
  EXPECT_EQ(negative.get_seconds(), 0);
  EXPECT_EQ(negative.get_nanoseconds(), 999999999);

  EXPECT_EQ(duration(int64{1500}, duration::unit_millisecond).total_milliseconds(), 1500u);
  // A default duration gives the largest 32-bit number, which Windows waits take as infinite.
  EXPECT_EQ(duration().total_milliseconds(), 0xFFFFFFFFu);
  // A length already past is no wait, not an infinite one.
  EXPECT_EQ(duration(int64{-5}, duration::unit_second).total_milliseconds(), 0u);
  // 5000000 s are 5000000000 ms, more than 32 bits hold, so the result stops at the maximum and
  // does not wrap to a short wait.
  EXPECT_EQ(duration(int64{5000000}, duration::unit_second).total_milliseconds(), 0xFFFFFFFFu);
}

TEST(datetime_clock, millis_rise_and_files_age) {
  uint64 first = get_millis();
  duration(int64{5}, duration::unit_millisecond).sleep();
  // One millisecond less than the sleep is accepted, since both readings are cut to whole
  // milliseconds.
  EXPECT_GE(get_millis(), first + 4);

  // Both start non-zero, so the zero found after the failed call was written by that call.
  uint64 creation = 1, last_write = 1;
  EXPECT_FALSE(get_file_times("/nonexistent/file", &creation, &last_write));
  EXPECT_EQ(creation, 0u);
  // The source file must still be reachable under its compiled-in path when the test runs.
  EXPECT_TRUE(get_file_times(__FILE__, &creation, &last_write));
  EXPECT_GT(last_write, 0u);
  EXPECT_FALSE(file_is_older_than(__FILE__, 1000000000LL));
  // 20000000 ticks are two seconds ago, which is past the limit of 1.
  EXPECT_TRUE(file_time_elapsed_exceeds(get_system_file_time() - 20000000ULL, 1));
  // Ten seconds in the future is an elapsed time of -10, which does not exceed -5. An unsigned
  // difference would wrap to a huge age and pass the limit.
  EXPECT_FALSE(file_time_elapsed_exceeds(get_system_file_time() + 100000000ULL, -5));
}
