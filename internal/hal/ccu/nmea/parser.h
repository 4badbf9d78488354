// Parser: reads typed fields of one sentence and keeps the first error met. Once an error is set,
// every reader gives its zero value and sets nothing, so a record builder reads all its fields in
// a row and looks at Err once. Error texts read "nmea: <prefix> invalid <context>: <value>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/hal/ccu/nmea/sentence.h"
#include "internal/hal/ccu/nmea/time.h"
#include "libs/core/error.h"

namespace nav::hal::ccu::nmea {

class Parser {
 public:
  // Reads `sentence`, which must outlive the parser.
  explicit Parser(const BaseSentence& sentence) : sentence_(sentence) {}

  const BaseSentence& Sentence() const { return sentence_; }
  const core::Error& Err() const { return err_; }
  // Keeps only the first error.
  void SetErr(std::string_view context, std::string_view value);

  // The field; an index past the fields is the error "index out of range".
  std::string String(size_t i, std::string_view context);
  // Empty, or exactly one of `options`.
  std::string EnumString(size_t i, std::string_view context, const std::vector<std::string>& options);
  // Nothing for an empty field.
  std::optional<uint32_t> NullUint32(size_t i, std::string_view context);
  std::optional<int64_t> NullInt64(size_t i, std::string_view context);
  std::optional<double> NullFloat64(size_t i, std::string_view context);
  nmea::Time Time(size_t i, std::string_view context);
  nmea::Date Date(size_t i, std::string_view context);
  // Decimal degrees from the number in field i and the direction in field j; a latitude outside
  // -90..90 or a longitude outside -180..180 is an error.
  double LatLong(size_t i, size_t j, std::string_view context);

 private:
  // String without the copy: a view into the sentence, empty after an error.
  std::string_view Field(size_t i, std::string_view context);

  const BaseSentence& sentence_;
  core::Error err_;
};

}  // namespace nav::hal::ccu::nmea
