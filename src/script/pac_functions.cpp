// The proxy auto-configuration functions that PAC files call.
#include <cstring>
#include <ctime>

#include "platform/kernel/kernel_time.h"
#include "script/pac_network.h"
#include "script/script_interpreter.h"
#include "text/parse/msvc_runtime.h"
#include "values/datetime.h"

namespace {

// Answers the calls of a PAC script by leaving a boolean, text, number or null in the return value
// of the call's scope. The natives read their arguments from that scope by name, so the parameter
// names declared in register_pac_functions must stay equal to those looked up here. Host tests
// compare texts or go through script_pac::resolve. The three date and time tests share one path:
// arguments_of splits off the zone, now reads the clock, and a range comparison decides, with an
// unsupported number of arguments answered false.
void answer(script_var* scope, bool truth) { scope->return_value()->set_bool(truth); }

bool resolve_text(const string& text, net::address& out) { return script_pac::resolve(text, out); }

void native_is_in_net(script_var* scope, void*) {
  string host = parameter_text(scope, "host");
  const strsize colon = host.rfind(':');
  if (colon >= 0) host = host.left(colon);
  net::address h, a, m;
  resolve_text(host, h);
  resolve_text(parameter_text(scope, "addr"), a);
  resolve_text(parameter_text(scope, "mask"), m);
  answer(scope, script_pac::is_in_net(h, a, m));
}

void native_is_plain_host_name(script_var* scope, void*) { answer(scope, !parameter_text(scope, "host").contains('.')); }

void native_my_ip_address(script_var* scope, void*) { scope->return_value()->set_text(script_pac::my_ip_address()); }

void native_dns_domain_is(script_var* scope, void*) {
  const string host = parameter_text(scope, "host");
  const string domain = parameter_text(scope, "domain");
  answer(scope, host.get_length() >= domain.get_length() &&
                    std::memcmp(host.c_str() + host.get_length() - domain.get_length(), domain.c_str(),
                                static_cast<std::size_t>(domain.get_length())) == 0);
}

void native_local_host_or_domain_is(script_var* scope, void*) {
  const string host = parameter_text(scope, "host");
  const string hostdom = parameter_text(scope, "hostdom");
  // The usual definition: the same name, or hostdom starting with host and a dot.
  answer(scope, host == hostdom || hostdom.begins((host + ".").c_str()));
}

void native_is_resolvable(script_var* scope, void*) {
  net::address a;
  answer(scope, resolve_text(parameter_text(scope, "host"), a));
}

void native_dns_resolve(script_var* scope, void*) {
  net::address a;
  if (resolve_text(parameter_text(scope, "host"), a)) {
    scope->return_value()->set_text(a.get_display_number());
  } else {
    // A failed lookup gives the script null rather than an empty text, so the return variable is
    // replaced instead of filled.
    scope->set_return_value(new script_var(string(), script_var::KIND_NULL));
  }
}

void native_dns_domain_levels(script_var* scope, void*) {
  int32 dots = 0;
  for (const char ch : parameter_text(scope, "host")) dots += ch == '.';
  scope->return_value()->set_int(dots);
}

// Shell pattern match with '*' and '?'; the last star is retried, so the work stays linear per star.
bool shell_match(const char* text, const char* pattern) {
  // star is the last '*' met and resume the text position where what follows it is being tried.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text != 0) {
    // Tested before the literal comparison, so that a '*' standing in the text does not use up the
    // pattern's star as a plain character.
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == '?' || *pattern == *text) {
      ++pattern;
      ++text;
    } else if (star != nullptr) {
      // The last star swallows one more character and the pattern after it starts again. With
      // "aab" and "*ab", the try at offset 0 fails on the second 'a', and the try at offset 1
      // matches.
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // Trailing stars can match nothing and were skipped; a '?' or letter left over still needs text,
  // so it fails.
  return *pattern == 0;
}

void native_sh_exp_match(script_var* scope, void*) {
  answer(scope, shell_match(parameter_text(scope, "str").c_str(), parameter_text(scope, "shexp").c_str()));
}

// The arguments a date or time test was given, a trailing "GMT" taken off.
struct clock_arguments {
  std::vector<string> texts;
  bool gmt = false;
};

clock_arguments arguments_of(script_var* scope) {
  // Seven names hold the longest call, six values and the zone. The search ends at the first name
  // without a binding.
  static const char* const names[] = {"a1", "a2", "a3", "a4", "a5", "a6", "a7"};
  clock_arguments out;
  for (const char* name : names) {
    script_binding* b = scope->find_child(name);
    if (b == nullptr) break;
    out.texts.push_back(b->value->as_text());
  }
  // "GMT" as the sole argument leaves no texts, which all three range tests answer with false.
  if (!out.texts.empty() && out.texts.back().compare_ci("GMT") == 0) {
    out.gmt = true;
    out.texts.pop_back();
  }
  return out;
}

std::tm now(bool gmt) {
  const std::time_t t = std::time(nullptr);
  std::tm out{};
  if (gmt) {
    platform::gmtime64(static_cast<std::int64_t>(t), &out);
  } else {
    platform::localtime64(static_cast<std::int64_t>(t), &out);
  }
  return out;
}

// The weekday (0 = SUN) or month (0 = JAN) of a three-letter English name; -1 for any other text.
int32 weekday_index(const string& text) { return datetime::english_weekday_of(text.c_str(), std::strlen(text.c_str())); }
int32 month_index(const string& text) {
  const int32 month = datetime::english_month_of(text.c_str(), std::strlen(text.c_str()));
  // The lookup counts months from 1, while tm_mon counts from 0.
  return month < 0 ? -1 : month - 1;
}

// value within [low, high], the range wrapping past the end when low > high.
bool within(int64 value, int64 low, int64 high) { return low <= high ? low <= value && value <= high : value >= low || value <= high; }

void native_weekday_range(script_var* scope, void*) {
  const clock_arguments args = arguments_of(scope);
  if (args.texts.empty() || args.texts.size() > 2) return answer(scope, false);
  const int32 first = weekday_index(args.texts[0]);
  // A single day becomes a range with equal ends.
  const int32 last = args.texts.size() == 2 ? weekday_index(args.texts[1]) : first;
  if (first < 0 || last < 0) return answer(scope, false);
  // FRI to MON is the range 5 to 1, which wraps and holds 5, 6, 0 and 1.
  answer(scope, within(now(args.gmt).tm_wday, first, last));
}

void native_time_range(script_var* scope, void*) {
  const clock_arguments args = arguments_of(scope);
  std::vector<int64> n;
  for (const string& t : args.texts) n.push_back(msvc::atoi(t.c_str()));
  const std::tm t = now(args.gmt);
  const int64 second = t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
  switch (n.size()) {
    case 1: return answer(scope, t.tm_hour == n[0]);
    // Only the hour is compared, so the end hour counts in full: 9 to 17 holds until 17:59:59.
    case 2: return answer(scope, within(t.tm_hour, n[0], n[1]));
    // The added 59 takes in the whole last minute: 8:30 to 17:00 is 30600 to 61259.
    case 4: return answer(scope, within(second, n[0] * 3600 + n[1] * 60, n[2] * 3600 + n[3] * 60 + 59));
    case 6:
      return answer(scope, within(second, n[0] * 3600 + n[1] * 60 + n[2], n[3] * 3600 + n[4] * 60 + n[5]));
    default: return answer(scope, false);
  }
}

// dateRange: days (1-31), months (JAN-DEC) and four-digit years, alone or as ranges of the same shape.
void native_date_range(script_var* scope, void*) {
  const clock_arguments args = arguments_of(scope);
  const std::size_t count = args.texts.size();
  if (count == 0 || count > 6) return answer(scope, false);
  // The order matters twice: the values index current[] below, and counting down from year to day
  // gives the fields by significance.
  enum field { day, month, year, invalid };
  std::vector<field> kinds;
  std::vector<int64> values;
  for (const string& t : args.texts) {
    // Names are tried before numbers, since a month name has no numeric value to be sorted by.
    const int32 m = month_index(t);
    const int32 v = msvc::atoi(t.c_str());
    if (m >= 0) {
      kinds.push_back(month);
      values.push_back(m);
    } else if (v >= 1 && v <= 31) {
      kinds.push_back(day);
      values.push_back(v);
    } else if (v > 31) {
      kinds.push_back(year);
      values.push_back(v);
    } else {
      kinds.push_back(invalid);
      // A placeholder keeps values in step with kinds.
      values.push_back(0);
    }
  }
  const std::tm t = now(args.gmt);
  const int64 current[] = {t.tm_mday, t.tm_mon, t.tm_year + 1900};
  // invalid lies past the end of current[], so it must be ruled out before the lookup.
  if (count == 1) return answer(scope, kinds[0] != invalid && current[kinds[0]] == values[0]);
  if (count % 2 != 0) return answer(scope, false);
  const std::size_t half = count / 2;
  int64 low = 0, high = 0, at = 0;
  // The fields of each half, most significant first, folded into one number.
  for (int f = year; f >= day; --f) {
    bool present = false;
    for (std::size_t i = 0; i < half; ++i) {
      // Both halves must name the same fields in the same order.
      if (kinds[i] != kinds[half + i]) return answer(scope, false);
      if (kinds[i] == f) {
        present = true;
        // Months (0 to 11) and days fit in two decimal digits, so the folded numbers sort as dates
        // do. 15 MAR to 10 APR gives 215 to 310, and 2 APR, folded as 302, lies between.
        low = low * 100 + values[i];
        high = high * 100 + values[half + i];
      }
    }
    if (present) at = at * 100 + current[f];
  }
  // A pair of invalid fields agrees in kind and passes the loop above, which never folds it, so it
  // is turned away here.
  for (std::size_t i = 0; i < half; ++i) {
    if (kinds[i] == invalid) return answer(scope, false);
  }
  const bool has_year = kinds[0] == year || (half > 1 && kinds[half - 1] == year);
  // Without a year, DEC to FEB (11 to 1) runs across the new year. With years there is nothing to
  // wrap to, and a reversed range is empty.
  answer(scope, has_year ? low <= at && at <= high : within(at, low, high));
}

}  // namespace

void script_interpreter::register_pac_functions() {
  const struct {
    const char* description;
    script_native_callback callback;
  } natives[] = {
      {"function isInNet(host, addr, mask)", native_is_in_net},
      {"function isPlainHostName(host)", native_is_plain_host_name},
      {"function myIpAddress()", native_my_ip_address},
      {"function dnsDomainIs(host, domain)", native_dns_domain_is},
      {"function localHostOrDomainIs(host, hostdom)", native_local_host_or_domain_is},
      {"function isResolvable(host)", native_is_resolvable},
      {"function dnsResolve(host)", native_dns_resolve},
      {"function dnsDomainLevels(host)", native_dns_domain_levels},
      {"function shExpMatch(str, shexp)", native_sh_exp_match},
      {"function weekdayRange(a1, a2, a3)", native_weekday_range},
      {"function dateRange(a1, a2, a3, a4, a5, a6, a7)", native_date_range},
      {"function timeRange(a1, a2, a3, a4, a5, a6, a7)", native_time_range},
  };
  for (const auto& native : natives) register_native(native.description, native.callback, this);
}
