// Time calls under their Windows names (file times, system times, local-time conversion) and the
// broken-down-time helpers of the C library that the date and time values stand on.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/kernel/kernel.h"

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// 100-nanosecond ticks since 1601-01-01 UTC, from CLOCK_REALTIME.
void GetSystemTimeAsFileTime(FILETIME* file_time);
// Shift by the local zone's offset at that instant (the zone rules of TZ, daylight included).
BOOL FileTimeToLocalFileTime(const FILETIME* file_time, FILETIME* local_file_time);
BOOL LocalFileTimeToFileTime(const FILETIME* local_file_time, FILETIME* file_time);
// Calendar fields without zone shift; years 1601-30827 only, as on Windows.
BOOL FileTimeToSystemTime(const FILETIME* file_time, SYSTEMTIME* system_time);
BOOL SystemTimeToFileTime(const SYSTEMTIME* system_time, FILETIME* file_time);

namespace platform {

// The C library's 64-bit broken-down time: false when the value cannot be broken down.
bool gmtime64(std::int64_t t, std::tm* out);
bool localtime64(std::int64_t t, std::tm* out);
// mktime / timegm: -1 when the fields cannot be made into a time; fields normalised in place.
std::int64_t mktime64(std::tm* fields);
std::int64_t timegm64(std::tm* fields);
// The current calendar time in seconds.
std::int64_t time_now();
// strftime into the caller's buffer; 0 when it does not fit. It follows the process locale (LC_TIME),
// which a dialog sets from the environment: give it numeric codes only ("%Y", "%m", "%d", "%H", "%M",
// "%S", "%j" and the like); names of months and days come from datetime::http_date_text and the
// string tables.
std::size_t format_tm(char* buffer, std::size_t size, const char* pattern, const std::tm* fields);
// Sets TZ (null unsets it) and re-reads the zone rules; tests make their zone explicit with it.
void set_time_zone(const char* zone);
// Creation (status change where the file system keeps none) and last-write times of a file as
// 100-nanosecond ticks since 1601; false when the file cannot be read.
bool get_file_times(const char* path, std::uint64_t* creation, std::uint64_t* last_write);

}  // namespace platform
