// The listing parser: one line of a LIST answer in EPLF, UNIX "ls -l", VMS or MS-DOS form read
// into a file_status; and the calendar arithmetic it needs.
#pragma once

#include <cstdint>
#include <functional>

#include "net/ftp/command.h"
#include "net/ftp/file_status.h"

namespace ftp {

class ifile_list_parser : public iinterface {
public:
  // True when the line is in one of the formats; the status is reset first.
  virtual bool parse(file_status& status, const string& line) = 0;
};

class file_list_parser : public ifile_list_parser {
public:
  // The clock is the system's seconds since 1970-01-01 UTC unless another is given.
  explicit file_list_parser(std::function<int64()> clock = nullptr);

  bool parse(file_status& status, const string& line) override;
  // The calendar seconds of the likeliest date with that month (0-11) and day: the earliest
  // year from last year on whose date lies less than 350 days before now.
  int64 guess_year_date(int32 month, int32 day);

  // -1 until a line without a year needs it, then the year of the clock at that moment.
  int32 current_year = -1;

private:
  bool parse_eplf(file_status& status, const char* line, std::size_t length);
  bool parse_unix(file_status& status, const char* line, std::size_t length);
  bool parse_vms(file_status& status, const char* line, std::size_t length);
  bool parse_msdos(file_status& status, const char* line, std::size_t length);
  int64 now();

  std::function<int64()> m_clock;
};

// Seconds from 1970-01-01 00:00 UTC to 00:00 UTC of the date (month 0-11) in the proleptic
// Gregorian calendar; negative before 1970. 64-bit: dates from 2038 on count as well.
int64 calendar_seconds(int64 year, int32 month, int32 day);
// The year holding the instant (seconds since 1970-01-01 00:00 UTC).
int64 year_of(int64 seconds);

}  // namespace ftp
