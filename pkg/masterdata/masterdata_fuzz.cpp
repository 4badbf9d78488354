// libFuzzer target for what the masterdata directory holds: the first line is a file name for the
// name recognition, the rest a rolling-stock-items document. Whatever decodes is selected for an
// RSU, dumped as the log would, and written and read back with the same records and numbers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pkg/masterdata/file_desc.h"
#include "pkg/masterdata/masterdata.h"
#include "pkg/masterdata/rsidata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nav::masterdata;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  if (eol != std::string_view::npos) {
    Identify("/masterdata", std::string(input.substr(0, eol)));
    input.remove_prefix(eol + 1);
  }

  core::Result<RSIData> decoded = DecodeRSIData(input);
  if (!decoded.ok()) {
    if (decoded.error().Text().empty()) __builtin_trap();
    return 0;
  }
  const RSIData& rsi = *decoded;
  if (!rsi.RSIRecords.empty()) {
    for (const RSIRecord& record : GetGPSData(rsi, rsi.RSIRecords.front().RSU)) {
      nlohmann::json(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  }

  core::Result<RSIData> again = DecodeRSIData(EncodeRSIData(rsi));
  if (!again.ok() || again->RSIRecords.size() != rsi.RSIRecords.size()) __builtin_trap();
  for (size_t i = 0; i < rsi.RSIRecords.size(); ++i) {
    const RSIRecord& a = rsi.RSIRecords[i];
    const RSIRecord& b = again->RSIRecords[i];
    if (a.AccuracyMoving != b.AccuracyMoving || a.AccuracyStill != b.AccuracyStill ||
        a.CoordinateX != b.CoordinateX || a.CoordinateY != b.CoordinateY) {
      __builtin_trap();
    }
  }
  return 0;
}
