/*
 * Composes the JSON text of a measurement by appending fixed key fragments and formatted values to
 * the caller's buffer. AppendMeasurementJSON walks the fields in order and leaves numbers and the
 * timestamp to the small Append helpers, which add to the same string and keep no state. The
 * result has to match nlohmann's dump to the byte, so key order, number format and the handling of
 * non-finite values all follow that library.
 */
#include "tools/nmea-decode/json_line.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "pkg/datetimeutil/rfc3339_time.h"

namespace nav::tools::nmea_decode {

namespace {

// nlohmann's own shortest round-trip form, so that the digits match its dump exactly.
void AppendDouble(std::string& out, double value) {
  // JSON has no NaN or infinity, and nlohmann's dump writes null for them as well.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  std::array<char, 64> buffer{};
  char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), static_cast<size_t>(end - buffer.data()));
}

template <typename Integer>
void AppendInteger(std::string& out, Integer value) {
  // A 64-bit integer takes at most 20 characters with its sign, so the conversion cannot run out
  // of room and its error code needs no check.
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), static_cast<size_t>(result.ptr - buffer.data()));
}

// Fills the digits from the right, which pads with leading zeros: 70 at width 3 gives "070". The
// width may be at most 4, the size of the buffer, and digits beyond it are dropped.
void AppendDigits(std::string& out, unsigned value, int width) {
  char digits[4];
  for (int i = width - 1; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
  out.append(digits, static_cast<size_t>(width));
}

// RFC3339Time's text, composed without a formatting call for the years 0 to 9999.
void AppendTime(std::string& out, std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Rounds down rather than toward zero, which matters before 1970: 1 ms before the epoch becomes
  // day 1969-12-31 and time 23:59:59.999, where truncation would give 1970-01-01 and a negative
  // time of day.
  const auto ms = floor<milliseconds>(t);
  const auto day = floor<days>(ms);
  const year_month_day ymd{day};
  const int year = static_cast<int>(ymd.year());
  // Four digits cannot hold other years, so these take the slower general formatter.
  if (year < 0 || year > 9999) {
    out += datetimeutil::RFC3339Time(t).RFC3339String();
    return;
  }
  const hh_mm_ss<milliseconds> tod{ms - day};
  AppendDigits(out, static_cast<unsigned>(year), 4);
  out += '-';
  AppendDigits(out, static_cast<unsigned>(ymd.month()), 2);
  out += '-';
  AppendDigits(out, static_cast<unsigned>(ymd.day()), 2);
  out += 'T';
  AppendDigits(out, static_cast<unsigned>(tod.hours().count()), 2);
  out += ':';
  AppendDigits(out, static_cast<unsigned>(tod.minutes().count()), 2);
  out += ':';
  AppendDigits(out, static_cast<unsigned>(tod.seconds().count()), 2);
  out += '.';
  AppendDigits(out, static_cast<unsigned>(tod.subseconds().count()), 3);
  out += 'Z';
}

}  // namespace

// Commas and braces sit inside the literals, so a new field has to go in at its sorted place, with
// its separator. The buffer is only appended to; clearing it is up to the caller.
void AppendMeasurementJSON(std::string& out, const model::gnss::Measurement& m) {
  // The antenna names and the time text are plain ASCII without characters to escape.
  out += R"({"Antenna":")";
  out += String(m.Antenna);
  out += R"(","HeadingSpeed":{"Heading":)";
  AppendDouble(out, m.HeadingSpeed.Heading);
  out += R"(,"Speed":)";
  AppendDouble(out, m.HeadingSpeed.Speed);
  out += R"(},"Position":{"Elevation":)";
  AppendDouble(out, m.Position.Elevation);
  out += R"(,"Latitude":)";
  AppendDouble(out, m.Position.Latitude);
  out += R"(,"Longitude":)";
  AppendDouble(out, m.Position.Longitude);
  out += R"(},"Quality":{"FixQuality":)";
  // Fix quality and fix type are written as numbers, not as names.
  AppendInteger(out, static_cast<int>(m.Quality.FixQuality));
  out += R"(,"FixType":)";
  AppendInteger(out, static_cast<int>(m.Quality.FixType));
  out += R"(,"HDOP":)";
  AppendDouble(out, m.Quality.HDOP);
  out += R"(,"NumSatellites":)";
  AppendInteger(out, m.Quality.NumSatellites);
  out += R"(,"PDOP":)";
  AppendDouble(out, m.Quality.PDOP);
  out += R"(,"VDOP":)";
  AppendDouble(out, m.Quality.VDOP);
  out += R"(},"TimeOfMeasurement":")";
  AppendTime(out, m.TimeOfMeasurement);
  out += R"("})";
}

}  // namespace nav::tools::nmea_decode
