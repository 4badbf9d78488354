// Masterdata files are recognised by name alone: "<date>_<KIND>_<effective date>.xml", both dates
// yyyymmdd. The second date is the day (00:00 UTC) from which the file is in force.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace nav::masterdata {

enum FileType : int {
  StationNL = 0,  // <d>_RIS_STN_<d>.xml
  StationML = 1,  // <d>_KAVO_STN_<d>.xml
  SpecialNL = 2,  // <d>_ETD_MSS_ALT_BBA_Teksten_<d>.xml
  SpecialML = 3,  // <d>_ETD_MSS_ALT_BBA_Teksten_ML_<d>.xml
  Rsi = 4,        // <d>_ALGEMEEN_RSI_<d>.xml, the rolling-stock items
  Ignore = 5,     // any other name
};

struct FileDesc {
  std::string name;
  std::string dir;
  std::chrono::sys_days effective{};
  FileType typ = Ignore;

  friend bool operator==(const FileDesc&, const FileDesc&) = default;
};

// The kind and effective date of the file `name` in `dir`. The patterns are tried in the order of
// FileType; one whose effective date is not a calendar date does not take the name.
FileDesc Identify(const std::string& dir, const std::string& name);

// The file of kind `typ` in force at `now`: the latest effective date strictly before `now`, the
// first in list order among equal dates. An empty descriptor (no name, no directory) when none is.
FileDesc FilterFiles(const std::vector<FileDesc>& files, FileType typ, std::chrono::system_clock::time_point now);

}  // namespace nav::masterdata
