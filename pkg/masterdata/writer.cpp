/*
 * Turns antenna descriptions into records and stores them as an XML file named after its effective
 * date. GPSRecords prepares the input for WriteRSIFile, which encodes it, writes a temporary file
 * and renames that to the final name. Failures after the date check remove the temporary file.
 */
#include "pkg/masterdata/writer.h"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>

namespace nav::masterdata {

std::vector<RSIRecord> GPSRecords(const std::string& rsu, const std::vector<AntennaMount>& antennas) {
  std::vector<RSIRecord> records;
  for (const AntennaMount& a : antennas) {
    records.push_back({rsu, "GPS", std::to_string(a.item), a.accuracy_moving, a.accuracy_still, a.x, a.y});
  }
  return records;
}

core::Result<std::string> WriteRSIFile(const std::string& dir, const std::vector<RSIRecord>& records,
                                       std::chrono::sys_days effective) {
  std::chrono::year_month_day date{effective};
  // Beyond these years {:04} would no longer give four digits; 1 December 2023 becomes 20231201,
  // used twice in the name.
  if (!date.ok() || date.year() < std::chrono::year{0} || date.year() > std::chrono::year{9999}) {
    return core::New("effective date outside the years 0000 to 9999");
  }
  std::string stamp = fmt::format("{:04}{:02}{:02}", static_cast<int>(date.year()),
                                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  std::string path = fmt::format("{}/{}_ALGEMEEN_RSI_{}.xml", dir, stamp, stamp);
  // Sits in the same directory because a rename cannot cross file systems.
  std::string aside = fmt::format("{}/.{}_ALGEMEEN_RSI_{}.xml.tmp", dir, stamp, stamp);

  std::string content = EncodeRSIData(RSIData{records});
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so the check has to come after it to notice a full disk.
    out.close();
    if (!out) {
      std::remove(aside.c_str());
      return core::New(fmt::format("could not write masterdata file {}", aside));
    }
  }
  if (std::rename(aside.c_str(), path.c_str()) != 0) {
    std::remove(aside.c_str());
    return core::New(fmt::format("could not move masterdata file into place as {}", path));
  }
  return path;
}

}  // namespace nav::masterdata
