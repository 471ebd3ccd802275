// Free-text date parsing: absolute layouts, keywords, day/month pairs, relative parts, localised words.
#include <string>

#include "object_model/exception/exception.h"
#include "platform/debug/debug.h"
#include "text/string_table.h"
#include "values/datetime.h"
#include "zone_fixture.h"

using dtime = datetime::time;
using datetime::calendar;
using datetime::value;

namespace {

// parse_text() takes the selector and counter by reference, so this wrapper supplies 0 and 1 when
// a test does not care about them. If the parse throws, the caller's variables stay unchanged.
value parse(const char* text, int32* selector_io = nullptr, int32* counter_io = nullptr, bool utc = false,
            quelm::str_context* context = nullptr) {
  int32 selector = selector_io != nullptr ? *selector_io : 0;
  int32 counter = counter_io != nullptr ? *counter_io : 1;
  value out = datetime::parse_text(nullptr, context, text, selector, counter, utc);
  if (selector_io != nullptr) *selector_io = selector;
  if (counter_io != nullptr) *counter_io = counter;
  return out;
}

dtime today_midnight() {
  dtime now = dtime::now();
  // Built from the local fields of now, so this is midnight in the fixture's zone.
  return dtime(now.get_year(), now.get_month(), now.get_day(), 0, 0, 0);
}

}  // namespace

TEST_F(zone_test, absolute_layouts) {
  value utc = parse("2016-08-08 10:00:00 UTC");
  EXPECT_FALSE(utc.is_span());
  EXPECT_EQ(utc.get_time().m_time, 1470650400);
  EXPECT_EQ(parse("  2016-08-08 10:00:00 gmt").get_time().m_time, 1470650400);
  // Without a zone word the text is local time: 10:00 at two hours ahead of UTC is 08:00 UTC, 7200
  // seconds less than above. The utc flag in the next check removes that shift.
  EXPECT_EQ(parse("2016:08:08 10:00:00").get_time().m_time, 1470643200);
  EXPECT_EQ(parse("2016:08:08 10:00:00", nullptr, nullptr, true).get_time().m_time, 1470650400);
  EXPECT_EQ(parse("2016-08-08").get_time(), dtime(2016, 8, 8, 0, 0, 0));
  EXPECT_EQ(parse("08/08/2016").get_time(), dtime(2016, 8, 8, 0, 0, 0));
  // The rest after the absolute part is a relative part.
  EXPECT_EQ(parse("2016-08-08 10:00:00 + 2 days").get_time(), dtime(2016, 8, 10, 10, 0, 0));
  EXPECT_EQ(parse("08/08/2016 - 1 week").get_time(), dtime(2016, 8, 1, 0, 0, 0));
}

TEST_F(zone_test, keywords) {
  EXPECT_EQ(parse("today").get_time(), today_midnight());
  EXPECT_EQ(parse("tomorrow + 2 hours").get_time(), today_midnight() + int64{86400 + 7200});
  EXPECT_EQ(parse("yesterday").get_time(), today_midnight() - int64{86400});
  // The clock moves during the test, so the parsed time is held between a reading before and one
  // after.
  dtime before = dtime::now();
  dtime now = parse("now").get_time();
  EXPECT_GE(now, before);
  EXPECT_LE(now, dtime::now());
}

TEST(datetime_parse, relative_parts) {
  EXPECT_EQ(parse("+ 1 week - 2 days"), value::span(0, 0, 5, 0, 0, 0));
  // An amount counts only after a sign; without one the result is an empty span.
  EXPECT_EQ(parse("3 days"), value::span(0, 0, 0, 0, 0, 0));
  EXPECT_EQ(parse("+ 1 year + 3 horas"), value::span(1, 0, 0, 3, 0, 0));
  EXPECT_EQ(parse("+ 2 years - 1 year"), value::span(1, 0, 0, 0, 0, 0));
  {
    // Stray signs do not fail the parse, they are only reported as debug text, which the recorder
    // captures.
    platform::debug_recorder recorder;
    EXPECT_EQ(parse("++3 days"), value::span(0, 0, 3, 0, 0, 0));
    EXPECT_NE(recorder.text().find("strtotime: invalid char +"), std::string::npos);
    recorder.clear();
    // The later sign wins, so this is plus two days and not minus two.
    EXPECT_EQ(parse("- +2 days"), value::span(0, 0, 2, 0, 0, 0));
    EXPECT_NE(recorder.text().find("strtotime: invalid char + on Minus state"), std::string::npos);
  }
  EXPECT_THROW(parse("+ 2 months"), not_implemented);
  // This error is thrown as a plain C string, so the text is checked in a catch block. ADD_FAILURE
  // covers the case where nothing is thrown.
  try {
    parse("+ 1 now");
    ADD_FAILURE() << "no throw";
  } catch (const char* text) {
    EXPECT_STREQ(text, "now cannot be span");
  }
}

TEST(datetime_parse, numbers_outside_32_bits_fail_the_parse) {
  // 400000000 fits in 32 bits, but seven times that, 2800000000 days, does not, so the check must
  // also cover the conversion of weeks.
  for (const char* text : {"+ 99999999999999999999 days", "+ 2147483648 hours", "+ 400000000 weeks",
                           "- 400000000 weeks", "99999999999999999999/1", "1/99999999999999999999"}) {
    EXPECT_THROW(parse(text), invalid_argument_exception) << text;
  }
  // Terms that each fit but whose sum does not, directly or through the carry of hours into days.
  for (const char* text : {"+ 2147483647 days + 1 days", "- 2147483647 days - 2 days", "+ 2147483647 years + 1 years",
                           "+ 2147483647 days + 24 hours", "tomorrow + 2147483647 days + 1 days"}) {
    EXPECT_THROW(parse(text), invalid_argument_exception) << text;
  }
  // The largest amounts that fit still read.
  EXPECT_NO_THROW(parse("+ 2147483647 hours"));
  // 2147483646 + 1 reaches the limit exactly, and 23 hours stay below the carry.
  EXPECT_EQ(parse("+ 2147483646 days + 23 hours + 1 days"), value::span(0, 0, 2147483647, 23, 0, 0));
  // This gives 2147483646 days; one more week would overflow.
  EXPECT_EQ(parse("+ 306783378 weeks"), value::span(0, 0, 306783378 * 7, 0, 0, 0));
}

TEST_F(zone_test, day_month_pairs) {
  int32 year = dtime::now().get_year();
  // Selector 0 takes the first reading, month then day. The counter rises from 1 to 2 because 5/7
  // has two readings.
  int32 selector = 0, counter = 1;
  EXPECT_EQ(parse("5/7", &selector, &counter).get_time(), dtime(year, 5, 7, 0, 0, 0));
  EXPECT_EQ(counter, 2);
  // Selector 1 asks for the second reading, 5 July, and is counted down to 0 when that reading is
  // used.
  selector = 1;
  counter = 1;
  EXPECT_EQ(parse("5/7", &selector, &counter).get_time(), dtime(year, 7, 5, 0, 0, 0));
  EXPECT_EQ(selector, 0);
  EXPECT_EQ(counter, 2);
  // 13 cannot be a month, and 7/7 is the same date either way, so there is one reading and the
  // counter stays at 1.
  for (const char* single : {"13/7", "7/7"}) {
    counter = 1;
    selector = 0;
    value v = parse(single, &selector, &counter);
    EXPECT_EQ(v.get_time(), dtime(year, 7, single[0] == '1' ? 13 : 7, 0, 0, 0)) << single;
    EXPECT_EQ(counter, 1) << single;
  }
  // Neither order gives a valid date, and the result is a span instead of a point in time.
  EXPECT_TRUE(parse("5/0").is_span());
  EXPECT_TRUE(parse("31/31").is_span());
}

TEST_F(zone_test, localised_words) {
  quelm::str tables;
  tables.set(id("calendar:hours"), id("en"), id("en"), "Stunden");
  tables.set(id("calendar:today"), id("en"), id("en"), "heute");
  quelm::str_context context;
  context.prepare(&tables);
  EXPECT_EQ(parse("+ 2 stunden", nullptr, nullptr, false, &context), value::span(0, 0, 0, 2, 0, 0));
  // Words from the table add to the built-in ones and do not replace them.
  EXPECT_EQ(parse("+ 2 horas", nullptr, nullptr, false, &context), value::span(0, 0, 0, 2, 0, 0));
  EXPECT_EQ(parse("HEUTE + 1 hour", nullptr, nullptr, false, &context).get_time(), today_midnight() + int64{3600});
  // Without the context the word is unknown, and an unknown unit throws.
  EXPECT_THROW(parse("+ 2 stunden"), not_implemented);
}

TEST_F(zone_test, department_entry_points) {
  EXPECT_EQ(calendar::date_to_time(2016, 8, 8), dtime(2016, 8, 8, 0, 0, 0));
  int32 counter = 1;
  dtime before = dtime::now();
  dtime later = calendar::strtotime(nullptr, "+ 1 day", counter);
  // A relative text is added to the current time, so the result is bounded by two clock readings,
  // each moved by one day.
  EXPECT_GE(later.m_time, before.m_time + 86400);
  EXPECT_LE(later.m_time, dtime::now().m_time + 86400);
  int32 selector = 0;
  EXPECT_EQ(calendar::strtotime_utc(nullptr, "2016:08:08 10:00:00", selector, counter).m_time, 1470650400);
  // Starts as false, so the final check proves that the call set it.
  bool ok = false;
  EXPECT_EQ(calendar::strtotime_from(nullptr, "+ 2 hours", dtime(2016, 8, 8, 10, 0, 0), ok),
            dtime(2016, 8, 8, 12, 0, 0));
  EXPECT_TRUE(ok);
}
