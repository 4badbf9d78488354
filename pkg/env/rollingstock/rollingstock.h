// The rolling-stock unit this service runs in, as the on-board platform describes it in the
// environment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "libs/core/result.h"

namespace nav::env::rollingstock {

inline constexpr std::string_view kRollingStockNumber = "KAVO_RSU_NR";
inline constexpr std::string_view kRollingStockType = "KAVO_RSU_TYPE";
inline constexpr std::string_view kRollingStockSubType = "KAVO_RSU_TSB_SUBTYPE";

// KAVO_RSU_NR as text; when it is not set, "No KAVO_RSU_NR defined" at fatal level ends the process.
std::string GetRollingStockNumber();

// KAVO_RSU_NR as an unsigned decimal number of at most 32 bits, or the parse error.
core::Result<uint32_t> GetValidRollingStockNumber();

// The RSU number as the flows describe their RSU with it, read once: the text of KAVO_RSU_NR (IT
// documents), its number (topics, to-shore messages; 0 when not valid) and why it is not valid.
struct RSUNumber {
  std::string Text;
  uint32_t Number = 0;
  core::Error Err;  // the parse error of GetValidRollingStockNumber, or none
};
RSUNumber ReadRSUNumber();

// KAVO_RSU_TYPE upper-cased; when it is not set, "No KAVO_RSU_TYPE defined" at fatal level ends the
// process.
std::string GetRollingStockRSUType();

// KAVO_RSU_TSB_SUBTYPE upper-cased, or empty.
std::string GetRollingStockTrainSubType();

}  // namespace nav::env::rollingstock
