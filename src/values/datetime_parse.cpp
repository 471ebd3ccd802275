// Free-text date parsing: fixed-layout dates, keywords, day/month pairs and "+ 3 days - 2 hours"
// relative parts, in English or in the words of a string context.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "object_model/exception/exception.h"
#include "platform/debug/debug.h"
#include "text/id.h"
#include "text/regex/cregexp.h"
#include "text/string_table.h"
#include "text/unicode/character.h"
#include "text/unicode/utf8.h"
#include "values/datetime.h"

namespace datetime {

namespace {

// Turns free text into a time by reading an absolute part first and signed spans after it. Each
// public call hands its text to parse_text, which tries the fixed layouts, the keywords and the
// day/month pair in turn, and gives what follows the date to parse_span_text. strtotime_from goes
// straight to the span reader, since its caller supplies the date. The result is either a date or
// a span, and a bare span is added to the current time. The words match in English or through the
// context's string tables, whose keys are interned once and shared by all calls.
struct calendar_ids {
  id today{"calendar:today"};
  id tomorrow{"calendar:tomorrow"};
  id yesterday{"calendar:yesterday"};
  id now{"calendar:now"};
  id day{"calendar:day"};
  id days{"calendar:days"};
  id week{"calendar:week"};
  id weeks{"calendar:weeks"};
  id hour{"calendar:hour"};
  id hours{"calendar:hours"};
  id year{"calendar:year"};
  id years{"calendar:years"};
};

// The function-local static builds the keys on the first call, and the language makes that
// initialisation happen once even when threads arrive together.
const calendar_ids& ids() {
  static const calendar_ids interned;
  return interned;
}

// A null context is allowed and gives null tables, which leaves the callers with the English words
// alone.
quelm::str* tables_of(quelm::str_context* context) {
  return context == nullptr ? nullptr : context->get_table_set();
}

bool localised_equals(quelm::str_context* context, const id& key, const char* word) {
  quelm::str* tables = tables_of(context);
  return tables != nullptr && tables->equals_ci(context, key, word);
}

// atoi of the field at [start, end) of text with its leading zeros dropped; 0 beyond the end.
// A number outside 32 bits is not a date or a span: the parse fails.
int32 field_at(const string& text, strsize start, strsize end) {
  strsize length = text.get_length();
  if (start >= length) return 0;
  if (end > length) end = length;
  strsize i = start;
  while (i < end && text[i] == '0') ++i;
  // The sign is looked for after the leading zeros, so "-05" gives -5 and "07" gives 7. A sign
  // with no digit behind it gives 0.
  bool negative = false;
  if (i < end && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64 number = 0;
  for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
    number = number * 10 + (text[i] - '0');
    // Testing after each digit keeps number small enough that the next multiplication by 10 cannot
    // overflow 64 bits. The extra 1 for a negative number lets -2147483648 through, while
    // 2147483648 is refused.
    if (number > int64{INT32_MAX} + (negative ? 1 : 0))
      throw invalid_argument_exception(nullptr, "a number in the date text is out of range");
  }
  return static_cast<int32>(negative ? -number : number);
}

// The parser's own month check: index 0-11, February 29 days in every fourth year.
int32 quick_month_days(int32 year, int32 index) {
  if (index == 1) return year % 4 == 0 ? 29 : 28;
  if (index == 3 || index == 5 || index == 8 || index == 10) return 30;
  return 31;
}

// Splits the current time into local calendar fields and rebuilds it with the clock part at zero.
// A tm counts years from 1900 and months from 0, so both are shifted back before the constructor
// sees them.
time local_midnight_today() {
  time now = time::now();
  std::tm fields{};
  if (!platform::localtime64(now.m_time, &fields))
    throw invalid_argument_exception(nullptr, "the current date cannot be made into midnight");
  return time(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, 0, 0, 0);
}

// Takes the keyword (English bytes or the context's word, any case) off the front of the copy.
bool eat_keyword(string& copy, quelm::str_context* context, const char* english, const id& key) {
  // This is a prefix test: on a match the word is cut from copy, so the caller's consumed stays 0
  // and the rest of "today + 2 days" begins at the blank before the plus.
  if (std::strncmp(copy.c_str(), english, std::strlen(english)) == 0) {
    copy = copy.mid(static_cast<strsize>(std::strlen(english)));
    return true;
  }
  quelm::str* tables = tables_of(context);
  return tables != nullptr && tables->begins_eat_ci(copy, context, key);
}

// The debug output adds no line end of its own, so one is appended here. Parsing goes on after the
// message.
void log_sign(const char* message) {
  string line(message);
  line += "\n";
  OutputDebugStringA(line.c_str());
}

// Maps one unit word to a span of n units. The English and built-in words must match in exact
// case, while the context's words match in any case.
value unit_span(quelm::application* app, quelm::str_context* context, const string& word, int32 n) {
  const char* w = word.c_str();
  const calendar_ids& k = ids();
  auto english = [w](std::initializer_list<const char*> words) {
    for (const char* candidate : words)
      if (std::strcmp(w, candidate) == 0) return true;
    return false;
  };
  if (english({"day", "days", "dia", "dias"}) || localised_equals(context, k.day, w) ||
      localised_equals(context, k.days, w))
    return value::span(0, 0, n, 0, 0, 0);
  if (english({"week", "weeks"}) || localised_equals(context, k.week, w) || localised_equals(context, k.weeks, w)) {
    // The limit is tested by division because n * 7 itself could overflow: 306783378 weeks make
    // 2147483646 days, which fits, and one week more does not.
    if (n > INT32_MAX / 7 || n < INT32_MIN / 7)
      throw invalid_argument_exception(app, "a number of weeks in the date text is out of range");
    return value::span(0, 0, n * 7, 0, 0, 0);
  }
  if (english({"hour", "hours", "hora", "horas"}) || localised_equals(context, k.hour, w) ||
      localised_equals(context, k.hours, w))
    return value::span(0, 0, 0, n, 0, 0);
  if (english({"year", "years"}) || localised_equals(context, k.year, w) || localised_equals(context, k.years, w))
    return value::span(n, 0, 0, 0, 0, 0);
  if (std::strcmp(w, "now") == 0 || localised_equals(context, k.now, w)) throw "now cannot be span";
  throw not_implemented(app, "unknown time unit");
}

// The terms' sum or difference, as span arithmetic makes it (truncating carries from seconds
// up to days); a field that would leave 32 bits fails the parse, as a number outside them does.
value combine_terms(quelm::application* app, const value& a, const value& b, bool add) {
  // The fields are added in 64 bits first, so the range test below sees the true sums and throws
  // before the real span arithmetic runs.
  const int64 s = add ? 1 : -1;
  const int64 seconds = int64{a.m_second} + s * b.m_second;
  const int64 minutes = int64{a.m_minute} + s * b.m_minute;
  const int64 hours = int64{a.m_hour} + s * b.m_hour;
  const int64 days = int64{a.m_day} + s * b.m_day;
  // The carries are followed as well, because a field can fit before them and not after:
  // 2147483647 days plus 24 hours carries one more day and is refused.
  const int64 minute = minutes + seconds / 60;
  const int64 hour = hours + minute / 60;
  const int64 day = days + hour / 24;
  for (const int64 field : {seconds, minutes, hours, days, minute, hour, day, int64{a.m_month} + s * b.m_month,
                            int64{a.m_year} + s * b.m_year})
    if (field > INT32_MAX || field < INT32_MIN)
      throw invalid_argument_exception(app, "a span in the date text is out of range");
  return add ? a + b : a - b;
}

}  // namespace

// Adds up the signed terms of the text. A term is a sign, a number and a unit word, and it is
// closed by white space, so "+3days" and "+ 3 days" read alike. A number and word without a sign
// add nothing, and a text with no complete term gives the zero span.
value parse_span_text(quelm::application* app, quelm::str_context* context, const char* text) {
  enum { none, add, subtract } sign = none;
  value result = value::span(0, 0, 0, 0, 0, 0);
  string copy(text == nullptr ? "" : text);
  copy.trim();
  // The added blank closes the last term; without it the "days" of "+ 3 days" would never be
  // evaluated.
  copy += " ";
  string number;
  string word;
  // p and end point into copy's buffer, so copy must not be changed while the loop runs.
  const char* p = copy.c_str();
  const char* end = p + copy.get_length();
  while (p < end) {
    ::str::utf8_decoded decoded = ::str::utf8_decode(p, end);
    // A step of zero or less would keep p in place forever, so the loop ends there.
    if (decoded.length <= 0) break;
    int64 c = decoded.code_point;
    if (::str::ch::is_digit(c)) {
      number.append(p, decoded.length);
    } else if (::str::ch::is_letter(c)) {
      word.append(p, decoded.length);
    } else if (c == '+') {
      // sign goes back to none after each finished term, so a sign still set here means two signs
      // came within one term. That is only logged and the later one wins: "+ - 3 days" subtracts.
      if (sign == add)
        log_sign("strtotime: invalid char +");
      else if (sign == subtract)
        log_sign("strtotime: invalid char + on Minus state");
      sign = add;
      // Digits met before the sign belong to something else, such as a day/month pair at the
      // front, and must not run into the term's own number.
      number.clear();
    } else if (c == '-') {
      if (sign == add)
        log_sign("strtotime: invalid char - on add state");
      else if (sign == subtract)
        log_sign("strtotime: invalid char - on Minus state");
      sign = subtract;
      number.clear();
    } else if (::str::ch::is_space_char(c)) {
      // White space between the number and its unit also lands here, but word is still empty then,
      // so the term stays open until the blank after the unit.
      if (sign != none && !number.is_empty() && !word.is_empty()) {
        value term = unit_span(app, context, word, field_at(number, 0, number.get_length()));
        result = combine_terms(app, result, term, sign == add);
        sign = none;
        number.clear();
        word.clear();
      }
    }
    p += decoded.length;
  }
  return result;
}

// Returns a date when an absolute part is recognised, otherwise a span. selector and counter serve
// day/month pairs that can be read two ways: each such pair uses up one binary digit of selector
// and doubles counter, so a caller starting counter at 1 gets back the number of readings.
value parse_text(quelm::application* app, quelm::str_context* context, const char* text, int32& selector,
                 int32& counter, bool utc) {
  string copy(text == nullptr ? "" : text);
  copy.trim();
  copy += " ";
  const strsize length = copy.get_length();
  bool found = false;
  strsize consumed = 0;
  value date;

  // Only the layout with a time of day can pass as_utc as true; the other callers read their
  // fields as local time.
  auto set_fields = [&](int32 y, int32 mo, int32 d, int32 h, int32 mi, int32 s, bool as_utc) {
    time t = as_utc ? time::from_gmt(y, mo, d, h, mi, s) : time(y, mo, d, h, mi, s);
    date.set(t);
    found = true;
  };

  // The length test comes first so that the fixed positions up to 13 exist before they are read.
  // This layout must precede the date-only one, which "2024-05-06 07:08" would also satisfy.
  if (length >= 16 && (copy[4] == '-' || copy[4] == ':') && (copy[7] == '-' || copy[7] == ':') && copy[10] == ' ' &&
      copy[13] == ':') {
    // The zone is the first word after position 19, as in "2024-05-06 07:08:09 UTC". The same word
    // stays in the rest handed to the span reader, where it adds nothing because no sign precedes
    // it.
    string zone = length > 19 ? copy.mid(19) : string();
    zone.trim_left();
    strsize space = zone.find(' ');
    if (space >= 0) zone = zone.left(space);
    bool as_utc = utc || zone.compare_ci_crt("UTC") == 0 || zone.compare_ci_crt("GMT") == 0;
    set_fields(field_at(copy, 0, 4), field_at(copy, 5, 7), field_at(copy, 8, 10), field_at(copy, 11, 13),
               field_at(copy, 14, 16), field_at(copy, 17, 19), as_utc);
    consumed = 20;
  } else if (length > 9 && copy[4] == '-' && copy[7] == '-') {
    set_fields(field_at(copy, 0, 4), field_at(copy, 5, 7), field_at(copy, 8, 10), field_at(copy, 11, 13),
               field_at(copy, 14, 16), field_at(copy, 17, 19), false);
    // Ten characters of date and the blank after them. For a bare "2024-05-06" the appended blank
    // makes the length 11 too, so the rest is empty.
    consumed = 11;
  } else if (length > 9 && copy[2] == '/' && copy[5] == '/') {
    // Here the day comes first: "25/12/2024" gives year 2024, month 12, day 25.
    set_fields(field_at(copy, 6, 10), field_at(copy, 3, 5), field_at(copy, 0, 2), field_at(copy, 11, 13),
               field_at(copy, 14, 16), field_at(copy, 17, 19), false);
    consumed = 11;
  } else if (eat_keyword(copy, context, "today", ids().today)) {
    date.set(local_midnight_today());
    found = true;
  } else if (eat_keyword(copy, context, "tomorrow", ids().tomorrow)) {
    date.set(local_midnight_today() + int64{86400});
    found = true;
  } else if (eat_keyword(copy, context, "yesterday", ids().yesterday)) {
    date.set(local_midnight_today() - int64{86400});
    found = true;
  } else if (eat_keyword(copy, context, "now", ids().now)) {
    date.set(time::now());
    found = true;
  } else {
    // One expression per call: matching keeps its subject in the expression, so a shared one would race.
    cregexp pair_rule("/^\\s*((\\d+)\\s*/\\s*(\\d+))((\\d|$)?!)/");
    regexp_matches groups{};
    if (pair_rule.is_ok() && pair_rule.parse(copy, &groups) && groups.start[2] >= 0 && groups.start[3] >= 0) {
      int32 a = field_at(copy, groups.start[2], groups.end[2]);
      int32 b = field_at(copy, groups.start[3], groups.end[3]);
      int32 year = time::now().get_year();
      // Equal numbers mean the same date either way, so a != b keeps 5/5 from counting as
      // ambiguous. 25/12 passes only the day-first test, because 25 is no month.
      bool month_first = a != b && a >= 1 && a <= 12 && b >= 1 && b <= quick_month_days(year, a - 1);
      bool day_first = b >= 1 && b <= 12 && a >= 1 && a <= quick_month_days(year, b - 1);
      // With 3/4 both readings hold: an even selector gives March 4 and an odd one April 3.
      if (month_first && day_first) {
        day_first = selector % 2 != 0;
        month_first = !day_first;
        selector /= 2;
        counter *= 2;
      }
      // When neither reading is a real date, as in 31/31, found stays false and the text goes to
      // the span reader.
      if (month_first || day_first) {
        int32 month = month_first ? a : b;
        int32 day = month_first ? b : a;
        set_fields(year, month, day, 0, 0, 0, false);
      }
    }
  }

  if (!found) return parse_span_text(app, context, copy);
  string rest = consumed < copy.get_length() ? copy.mid(consumed) : string();
  rest.trim();
  if (rest.is_empty()) return date;
  return date + parse_span_text(app, context, rest);
}

// Starting selector at 0 makes an ambiguous pair read month first; counter still tells the caller
// that another reading exists.
time calendar::strtotime(quelm::str_context* context, const char* text, int32& counter) {
  int32 selector = 0;
  value result = parse_text(nullptr, context, text, selector, counter, false);
  if (result.is_span()) return time::now() + result.get_span();
  return result.get_time();
}

// selector is the caller's own, so calling again with 0 and then 1 yields both readings of an
// ambiguous pair. It is changed by the call and must be set anew each time.
time calendar::strtotime_utc(quelm::str_context* context, const char* text, int32& selector, int32& counter) {
  value result = parse_text(nullptr, context, text, selector, counter, true);
  if (result.is_span()) return time::now() + result.get_span();
  return result.get_time();
}

// Reads text only as signed spans on top of base. success is set after the parse has returned; a
// refused text leaves by exception with success untouched.
time calendar::strtotime_from(quelm::str_context* context, const char* text, time base, bool& success) {
  value date;
  date.set(base);
  value result = date + parse_span_text(nullptr, context, text);
  success = true;
  return result.get_time();
}

time calendar::date_to_time(int32 year, int32 month, int32 day) {
  char text[48];
  // The zero padding puts the dashes of a four-digit year at positions 4 and 7, where the
  // date-only layout looks for them: 2024, 5, 6 becomes "2024-05-06". Three 32-bit numbers and two
  // dashes fit the buffer at any value.
  std::snprintf(text, sizeof text, "%d-%02d-%02d", year, month, day);
  int32 counter = 1;
  return strtotime(nullptr, text, counter);
}

// Without a context only the built-in words are understood, and the count of readings is dropped.
time calendar::strtotime_default(const char* text) {
  int32 counter = 1;
  return strtotime(nullptr, text, counter);
}

}  // namespace datetime
