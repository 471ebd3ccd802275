// The listing parser: the four line formats, the year of dates without one, the calendar, and
// listings in EPLF, VMS and MS-DOS form taken over a real data connection from pyftpdlib.
#include <gtest/gtest.h>

#include "ftp_peers.h"
#include "values/datetime.h"

namespace {

using namespace ftp_test;

constexpr int64 day = 86400;

// 2026-12-14 12:00 UTC and 2026-01-05 12:00 UTC.
const int64 december_14 = ftp::calendar_seconds(2026, 11, 14) + 12 * 3600;
// Months count from 0 and days from 1 in calendar_seconds: (2026, 0, 5) is 5 January, and the 11
// above is December.
const int64 january_5 = ftp::calendar_seconds(2026, 0, 5) + 12 * 3600;

// Parses one line with the clock fixed at now. The status comes back even when the parser turned
// the line down, so a test that expects a refusal has to pass accepted and ignore the fields.
ftp::file_status parsed(const char* line, int64 now = december_14, bool* accepted = nullptr) {
  ftp::file_list_parser parser([now] { return now; });
  ftp::file_status status;
  const bool ok = parser.parse(status, string(line));
  if (accepted != nullptr) *accepted = ok;
  return status;
}

TEST(FtpListing, TheCalendarCountsDaysBothSidesOf1970AndPast2038) {
  EXPECT_EQ(ftp::calendar_seconds(1970, 0, 1), 0);
  EXPECT_EQ(ftp::calendar_seconds(1969, 11, 31), -day);
  // 1 March 2000 is 60 days after 1 January, 31 + 29, so a calendar that misses the leap day of
  // 2000 falls a day short.
  EXPECT_EQ(ftp::calendar_seconds(2000, 2, 1), 951868800);
  // Beyond 2147483647, the largest signed 32-bit value, so the count has to be 64 bits wide
  // throughout.
  EXPECT_EQ(ftp::calendar_seconds(2040, 0, 1), 2208988800LL);
  EXPECT_EQ(ftp::year_of(2208988800LL), 2040);
  // One second before the epoch is still 1969; a division that rounds towards zero would say 1970.
  EXPECT_EQ(ftp::year_of(-1), 1969);
  // A month past December counts on into the next year.
  EXPECT_EQ(ftp::calendar_seconds(2019, 12, 1), ftp::calendar_seconds(2020, 0, 1));
  // This function counts months from 1, unlike calendar_seconds, so its result needs one taken off
  // before it goes there. Case does not matter, but the name has to be the three-letter form.
  EXPECT_EQ(datetime::english_month_of("DeC", 3), 12);
  EXPECT_EQ(datetime::english_month_of("Sept", 4), -1);
}

// Seen from 14 December 2026, 2 January is 346 days back and stays in 2026, while 25 December 2025
// would be 354 days back, so the date moves on to 2026, eleven days ahead. From 5 January, 28
// December 2025 is 8 days back and is taken, but 10 January 2025 is 360 days back and gives way to
// 2026.
TEST(FtpListing, ADateWithoutYearTakesTheEarliestYearLessThan350DaysBack) {
  const struct {
    int64 now;
    int32 month, day;
    int64 expected;
  } cases[] = {{december_14, 0, 2, ftp::calendar_seconds(2026, 0, 2)},
               {december_14, 11, 25, ftp::calendar_seconds(2026, 11, 25)},
               {january_5, 11, 28, ftp::calendar_seconds(2025, 11, 28)},
               {january_5, 0, 10, ftp::calendar_seconds(2026, 0, 10)}};
  for (const auto& c : cases) {
    ftp::file_list_parser parser([&] { return c.now; });
    EXPECT_EQ(parser.guess_year_date(c.month, c.day), c.expected) << c.month << " " << c.day;
    // The clock's year, also in the row where the guessed date falls in 2025.
    EXPECT_EQ(parser.current_year, 2026);
  }
}

TEST(FtpListing, UnixLinesGiveNameKindSizeOwnerAndTime) {
  ftp::file_status s = parsed("-rw-r--r--   1 owner    group        4096 Jan  5 12:34 notes.txt");
  EXPECT_STREQ(s.name.c_str(), "notes.txt");
  EXPECT_TRUE(s.is_file);
  EXPECT_FALSE(s.is_directory);
  EXPECT_EQ(s.size, 4096);
  EXPECT_EQ(s.size_known, 1);
  EXPECT_STREQ(s.owner.c_str(), "owner");
  EXPECT_STREQ(s.link_count.c_str(), "1");
  EXPECT_STREQ(s.attributes.c_str(), "-rw-r--r--");
  EXPECT_EQ(s.time_kind, ftp::file_status::time_minutes);
  EXPECT_EQ(s.time, ftp::calendar_seconds(2026, 0, 5) + 12 * 3600 + 34 * 60);
  EXPECT_STREQ(s.time_text.c_str(), "2026-01-05 12:34:00");

  // A line with a year has no time of day, so the kind is time_date and the text shows midnight.
  s = parsed("drwxr-xr-x   2 owner    group         512 Mar  1  2019 pub");
  EXPECT_STREQ(s.name.c_str(), "pub");
  EXPECT_TRUE(s.is_directory);
  EXPECT_EQ(s.time_kind, ftp::file_status::time_date);
  EXPECT_STREQ(s.time_text.c_str(), "2019-03-01 00:00:00");

  // The listing does not tell what a link points to, so both flags are set, and the name ends
  // before the arrow.
  s = parsed("lrwxrwxrwx   1 root     root            7 Jan  1  2020 lib -> usr/lib");
  EXPECT_STREQ(s.name.c_str(), "lib");
  EXPECT_TRUE(s.is_directory && s.is_file);

  // This form has neither link count nor owner, and the columns must not shift: the 2 is still the
  // size.
  s = parsed("drwxrwxr-x               folder        2 May 10  1996 network");
  EXPECT_STREQ(s.name.c_str(), "network");
  EXPECT_TRUE(s.owner.is_empty());
  EXPECT_EQ(s.size, 2);

  // Sizes past 4 GiB and names with blanks stay whole.
  s = parsed("-rw-r--r--   1 o g 5000000000 Feb 29  2024 big image.iso");
  EXPECT_EQ(s.size, 5000000000LL);
  EXPECT_STREQ(s.name.c_str(), "big image.iso");
  EXPECT_STREQ(s.time_text.c_str(), "2024-02-29 00:00:00");
  // An hour of one digit is accepted too.
  s = parsed("-rw-r--r--   1 o g 1 Jan  1  9:05 short");
  EXPECT_EQ(s.time, ftp::calendar_seconds(2026, 0, 1) + 9 * 3600 + 5 * 60);
}

TEST(FtpListing, EplfVmsAndMsDosLinesAndTheLinesNoFormatTakes) {
  ftp::file_status s = parsed("+i4711.0815,m825718503,r,s280,\tindex.html");
  EXPECT_STREQ(s.name.c_str(), "index.html");
  EXPECT_TRUE(s.is_file);
  EXPECT_EQ(s.size, 280);
  EXPECT_EQ(s.has_id, 1);
  EXPECT_STREQ(s.id.c_str(), "4711.0815");
  // EPLF carries plain seconds since 1970, so the value is taken over as it stands, with no year
  // to guess.
  EXPECT_EQ(s.time, 825718503);
  EXPECT_EQ(s.time_kind, ftp::file_status::time_exact);

  // The version after the semicolon is not part of the name.
  s = parsed("FILE.TXT;3  2  17-JAN-2019 10:15:00 [GROUP,OWNER] (RWED,RWED,,)");
  EXPECT_STREQ(s.name.c_str(), "FILE.TXT");
  EXPECT_TRUE(s.is_file);
  EXPECT_STREQ(s.time_text.c_str(), "2019-01-17 10:15:00");
  // The ".DIR" ending marks a folder and is cut off together with the version.
  s = parsed("SUB.DIR;1  1  17-JAN-2019 10:15:00");
  EXPECT_STREQ(s.name.c_str(), "SUB");
  EXPECT_TRUE(s.is_directory);
  s = parsed("A;1  1  17-JAN-2019 10:15:00");
  EXPECT_STREQ(s.name.c_str(), "A");
  EXPECT_TRUE(s.is_file);

  // Month first, then day and a two-digit year: 98 becomes 1998 and 05, below, 2005. The afternoon
  // adds twelve hours, 03:04PM being 15:04, and 12:00AM is midnight.
  s = parsed("01-15-98  03:04PM       <DIR>          Windows");
  EXPECT_STREQ(s.name.c_str(), "Windows");
  EXPECT_TRUE(s.is_directory);
  EXPECT_STREQ(s.time_text.c_str(), "1998-01-15 15:04:00");
  s = parsed("12-01-05  12:00AM  4096 a.bin");
  EXPECT_STREQ(s.name.c_str(), "a.bin");
  EXPECT_EQ(s.size, 4096);
  EXPECT_STREQ(s.time_text.c_str(), "2005-12-01 00:00:00");

  // Among them are lines that stop before the name, an EPLF line without a tab and name, an
  // unknown month, and a 99 that is neither a year nor a time.
  for (const char* line : {"total 24", "x", "", "-rw-r--r-- 1 o g 5 Jan 1", "-rw-r--r-- 1 o g 5 Jan 1 12:00",
                           "+i1,m2,r", "BAD.TXT;1  1  17-XYZ-2019 10:15:00", "01-15-98  03:04", "01-15-98  03:04PM  5",
                           "-rw-r--r-- 1 o g 5 Jan 1 99 n"}) {
    // Starts as true, so the check passes only if the parser's refusal was really written back.
    bool accepted = true;
    parsed(line, december_14, &accepted);
    EXPECT_FALSE(accepted) << line;
  }
}

TEST(FtpListing, ListingsInEveryFormatComeOverTheDataConnection) {
  scratch root("listing");
  write_file(root.path("folder/readme.txt"), "12345");
  write_file(root.path("folder/sub/x"), "x");
  // The fixture rows expect the names in their text file, whatever the disk holds; the other two
  // rows list the real folder made above.
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> names;
  } cases[] = {
      {{"--fixture", data_dir() + "/eplf.txt"}, {"tmp", "RCS.tar", "index.html"}},
      {{"--fixture", data_dir() + "/vms.txt"}, {"FILE.TXT", "SUB", "A"}},
      {{"--msdos"}, {"readme.txt", "sub"}},
      {{}, {"readme.txt", "sub"}},
  };
  for (const auto& c : cases) {
    pyftpd server(root.dir(), c.options);
    client_fixture f;
    ASSERT_TRUE(f.logon(server.port()));
    smart_pointer_array<ftp::file_status> files;
    ASSERT_TRUE(f.client->list(string("/folder"), files)) << f.log.all();
    std::vector<std::string> names;
    for (int i = 0; i < files.get_size(); ++i) names.push_back(files[i]->name.c_str());
    // Both sides are sorted, since the order in which a server lists its entries is not under
    // test.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = c.names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    for (int i = 0; i < files.get_size(); ++i) {
      const ftp::file_status& s = *files[i];
      if (s.name == "readme.txt") {
        EXPECT_EQ(s.size, 5);
        EXPECT_TRUE(s.is_file);
      }
      // The folder has a different name in each source: "sub" on the disk, "SUB" in the VMS text
      // and "tmp" in the EPLF text.
      if (s.name == "sub" || s.name == "SUB" || s.name == "tmp") {
        EXPECT_TRUE(s.is_directory) << s.name.c_str();
      }
      if (s.name == "RCS.tar") {
        EXPECT_EQ(s.size, 10376);
      }
    }
  }
}

}  // namespace
