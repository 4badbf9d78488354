// Writes masterdata files, for simulators and benches that run the service without a real
// masterdata delivery.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "libs/core/result.h"
#include "pkg/masterdata/rsidata.h"

namespace nav::masterdata {

// One GNSS antenna of an RSU: its item number (1 for GNSS1), accuracies and offset in millimetres.
struct AntennaMount {
  int item = 1;
  float accuracy_moving = 0;
  float accuracy_still = 0;
  int64_t x = 0;
  int64_t y = 0;
};

// The GPS records of `rsu` for the antennas, as the rolling-stock-items file holds them.
std::vector<RSIRecord> GPSRecords(const std::string& rsu, const std::vector<AntennaMount>& antennas);

// Writes `records` into `dir` as the rolling-stock-items file in force from `effective` and gives
// its path. The file appears complete or not at all (written aside, then renamed).
core::Result<std::string> WriteRSIFile(const std::string& dir, const std::vector<RSIRecord>& records,
                                       std::chrono::sys_days effective);

}  // namespace nav::masterdata
