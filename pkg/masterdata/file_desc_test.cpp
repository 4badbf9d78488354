/*
 * Table tests for recognising a file by its name and for choosing the file in force. The first
 * table runs names through Identify, from well-formed ones of each kind to near misses. The second
 * gives hand-built descriptors and a fixed moment to FilterFiles, so the outcome does not depend
 * on the day of the run. No file is touched; "/md" is merely carried through.
 */
#include "pkg/masterdata/file_desc.h"

#include <gtest/gtest.h>

namespace nav::masterdata {
namespace {

using namespace std::chrono;

TEST(IdentifyTest, KindAndEffectiveDateFromTheName) {
  // Apart from the empty name, each rejected one differs from an accepted name in a single point,
  // such as an impossible date, letter case, a seven-digit first date or a trailing newline.
  struct Case {
    std::string name;
    FileType typ;
    sys_days effective;
  } cases[] = {
      {"20240101_RIS_STN_20240105.xml", StationNL, year{2024} / 1 / 5},
      {"20240101_KAVO_STN_20240105.xml", StationML, year{2024} / 1 / 5},
      {"20240101_ETD_MSS_ALT_BBA_Teksten_20240105.xml", SpecialNL, year{2024} / 1 / 5},
      {"20240101_ETD_MSS_ALT_BBA_Teksten_ML_20240105.xml", SpecialML, year{2024} / 1 / 5},
      {"20240101_ALGEMEEN_RSI_20240105.xml", Rsi, year{2024} / 1 / 5},
      {"20240101_ALGEMEEN_RSI_20240229.xml", Rsi, year{2024} / 2 / 29},
      {"99999999_ALGEMEEN_RSI_99991231.xml", Rsi, year{9999} / 12 / 31},  // only the second date counts
      {"20240101_ALGEMEEN_RSI_20241301.xml", Ignore, {}},                  // month 13
      {"20240101_ALGEMEEN_RSI_20230229.xml", Ignore, {}},                  // no leap day in 2023
      {"20240101_ALGEMEEN_RSI_20240100.xml", Ignore, {}},
      {"20240101_algemeen_rsi_20240105.xml", Ignore, {}},
      {"20240101_ALGEMEEN_RSI_20240105.XML", Ignore, {}},
      {"20240101_ALGEMEEN_RSI_20240105.xml.bak", Ignore, {}},
      {"x20240101_ALGEMEEN_RSI_20240105.xml", Ignore, {}},
      {"2024010_ALGEMEEN_RSI_20240105.xml", Ignore, {}},
      {"20240101_ALGEMEEN_RSI_2024010５.xml", Ignore, {}},  // a digit, but not an ASCII one
      {"20240101_ALGEMEEN_RSI_20240105.xml\n", Ignore, {}},
      {"", Ignore, {}},
  };
  for (const auto& c : cases) {
    FileDesc got = Identify("/md", c.name);
    EXPECT_EQ(got.typ, c.typ) << c.name;
    EXPECT_EQ(got.name, c.name);
    EXPECT_EQ(got.dir, "/md");
    // For an ignored name the table's date is just a filler, so it is not compared.
    if (c.typ != Ignore) {
      EXPECT_EQ(got.effective, c.effective) << c.name;
    }
  }
}

TEST(FilterFilesTest, LatestFileNotInTheFutureWins) {
  // Noon is twelve hours into 1 June, so b_today is already in force and d_tomorrow is still
  // twelve hours ahead.
  const auto noon = sys_days{year{2024} / 6 / 1} + 12h;
  auto rsi = [](std::string name, sys_days effective) { return FileDesc{std::move(name), "/md", effective, Rsi}; };
  const FileDesc old = rsi("a_old", year{2024} / 1 / 5);
  const FileDesc today = rsi("b_today", year{2024} / 6 / 1);
  const FileDesc today_too = rsi("c_today_too", year{2024} / 6 / 1);
  const FileDesc tomorrow = rsi("d_tomorrow", year{2024} / 6 / 2);
  // A 64-bit count of nanoseconds ends in the year 2262, so comparing this date in such a clock's
  // unit would overflow.
  const FileDesc far = rsi("e_far", year{9999} / 12 / 31);
  // Its date would qualify at noon, so only the kind can rule it out.
  const FileDesc station{"f_station", "/md", year{2024} / 5 / 1, StationNL};

  struct Case {
    const char* name;
    std::vector<FileDesc> files;
    system_clock::time_point now;
    FileDesc want;
  } cases[] = {
      {"past beats future", {old, far}, noon, old},
      {"effective today counts", {old, today, tomorrow}, noon, today},
      {"same date: first in order", {today, today_too}, noon, today},
      {"later date wins whatever the order", {today, old}, noon, today},
      {"only the asked kind", {station}, noon, FileDesc{}},
      {"at midnight today is not yet strictly before", {old, today}, sys_days{year{2024} / 6 / 1}, old},
      {"only future files", {tomorrow, far}, noon, FileDesc{}},
      {"no files", {}, noon, FileDesc{}},
  };
  // The defaulted == compares the names too, which is what tells `today` from `today_too`, alike
  // in kind and date.
  for (const auto& c : cases) EXPECT_EQ(FilterFiles(c.files, Rsi, c.now), c.want) << c.name;
}

}  // namespace
}  // namespace nav::masterdata
