/*
 * Converts single fields on behalf of the record readers. The readers fetch their text through
 * Field, which checks the index, and report failures through SetErr, which keeps the first one.
 * After an error Field hands out empty text, so the readers test err_ before they trust an empty
 * view to mean an empty field.
 */
#include "internal/hal/ccu/nmea/parser.h"

#include <algorithm>

#include "internal/hal/ccu/nmea/errors.h"
#include "internal/hal/ccu/nmea/latlong.h"
#include "internal/hal/ccu/nmea/numbers.h"

namespace nav::hal::ccu::nmea {

void Parser::SetErr(std::string_view context, std::string_view value) {
  // Later failures are dropped, so the order in which a record reads its fields decides which
  // error is reported.
  if (err_) return;
  err_ = core::Error::Wrapping(fmt::format("nmea: {} invalid {}: {}", sentence_.Prefix(), context, value),
                               {ErrInvalidField});
}

std::string_view Parser::Field(size_t i, std::string_view context) {
  if (err_) return {};
  if (i >= sentence_.Fields.size()) {
    SetErr(context, "index out of range");
    return {};
  }
  return sentence_.Fields[i];
}

std::string Parser::String(size_t i, std::string_view context) { return std::string(Field(i, context)); }

std::string Parser::EnumString(size_t i, std::string_view context, const std::vector<std::string>& options) {
  const std::string_view s = Field(i, context);
  // An empty field passes without a look at the options and gives the same empty string as a
  // failure; Err tells the two apart.
  if (err_ || s.empty()) return {};
  if (std::find(options.begin(), options.end(), s) == options.end()) {
    SetErr(context, s);
    return {};
  }
  return std::string(s);
}

std::optional<uint32_t> Parser::NullUint32(size_t i, std::string_view context) {
  const std::string_view s = Field(i, context);
  if (err_ || s.empty()) return std::nullopt;
  auto v = ParseDecimalUint32(s);
  if (!v.ok()) {
    // Passes on the number reader's message, so "-8" is reported as: parsing "-8": invalid syntax.
    // The other two number readers put the field itself there.
    SetErr(context, v.error().Text());
    return std::nullopt;
  }
  return *v;
}

std::optional<int64_t> Parser::NullInt64(size_t i, std::string_view context) {
  const std::string_view s = Field(i, context);
  if (err_ || s.empty()) return std::nullopt;
  auto v = ParseDecimalInt64(s);
  if (!v.ok()) {
    SetErr(context, s);
    return std::nullopt;
  }
  return *v;
}

std::optional<double> Parser::NullFloat64(size_t i, std::string_view context) {
  const std::string_view s = Field(i, context);
  if (err_ || s.empty()) return std::nullopt;
  auto v = ParseDecimalFloat(s);
  if (!v.ok()) {
    SetErr(context, s);
    return std::nullopt;
  }
  return *v;
}

nmea::Time Parser::Time(size_t i, std::string_view context) {
  const std::string_view s = Field(i, context);
  // Unlike the number readers there is no early return for empty text: ParseTime decides whether
  // it is acceptable, and ParseDate does so for dates.
  if (err_) return {};
  auto t = ParseTime(s);
  if (!t.ok()) {
    SetErr(context, s);
    return {};
  }
  return *t;
}

nmea::Date Parser::Date(size_t i, std::string_view context) {
  const std::string_view s = Field(i, context);
  if (err_) return {};
  auto d = ParseDate(s);
  if (!d.ok()) {
    SetErr(context, s);
    return {};
  }
  return *d;
}

double Parser::LatLong(size_t i, size_t j, std::string_view context) {
  const std::string_view number = Field(i, context);
  const std::string_view direction = Field(j, context);
  // One test serves both fetches: if field i is missing, the fetch of field j returns empty and
  // leaves the first error as it is.
  if (err_) return 0;
  auto parsed = ParseLatLong(number, direction);
  if (!parsed.ok()) {
    SetErr(context, parsed.error().Text());
    return 0;
  }
  const double v = *parsed;
  // The direction letter, not the context, selects the range. The limits themselves pass: 9000.000
  // N is 90 degrees and accepted, 9100.000 N is 91 and refused.
  if ((direction == "N" || direction == "S") && (v < -90 || v > 90)) {
    SetErr(context, "latitude is not in range (-90, 90)");
    return 0;
  }
  if ((direction == "W" || direction == "E") && (v < -180 || v > 180)) {
    SetErr(context, "longitude is not in range (-180, 180)");
    return 0;
  }
  return v;
}

}  // namespace nav::hal::ccu::nmea
