// The rolling-stock-items masterdata file: for every RSU its equipment items, of which the items of
// type "GPS" describe the GNSS antennas (number, accuracies, mounting offsets).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/core/result.h"

namespace nav::masterdata {

struct RSIRecord {
  std::string RSU;      // <rollingstocknumber>, compared exactly with this RSU's number
  std::string Type;     // <itemtype>; antennas have "GPS"
  std::string Antenna;  // <itemnumber> as read; "GNSS" + item number once selected for an RSU
  float AccuracyMoving = 0;  // <accuracy_moving>; smaller is better
  float AccuracyStill = 0;   // <accuracy_standstill>
  int64_t CoordinateX = 0;   // <coordinateX>, offset from the RSU centre in millimetres
  int64_t CoordinateY = 0;   // <coordinateY>

  friend bool operator==(const RSIRecord&, const RSIRecord&) = default;
};

struct RSIData {
  std::vector<RSIRecord> RSIRecords;  // one per <RollingStockTypeItem>, in file order
};

// An element given more than once in one record; the record keeps its last value.
struct RepeatedElement {
  size_t record = 0;    // 1 for the first <RollingStockTypeItem>
  std::string element;  // its name, e.g. "coordinateX"

  friend bool operator==(const RepeatedElement&, const RepeatedElement&) = default;
};

// Decodes the document. The root must be <RollingStockTypeItems>; records are its
// <RollingStockTypeItem> children and their fields the child elements named above (element text;
// other elements are ignored, a missing one leaves the zero value; of an element given more than
// once the last one counts, and it is listed once in `repeated` when that is given). Numbers are
// decimal text with optional surrounding white space, empty for 0; accuracies must be finite. A
// malformed number (of an element that counts) or broken XML fails the whole document.
core::Result<RSIData> DecodeRSIData(std::string_view xml, std::vector<RepeatedElement>* repeated = nullptr);

// The document DecodeRSIData reads back as `data`; Antenna is written as the item number.
std::string EncodeRSIData(const RSIData& data);

// JSON form (log dumps) with the field names as keys.
void to_json(nlohmann::json& j, const RSIRecord& r);

}  // namespace nav::masterdata
