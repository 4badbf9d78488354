#include "tools/nmea-decode/json_line.h"

#include <array>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "pkg/datetimeutil/rfc3339_time.h"

namespace nav::tools::nmea_decode {

namespace {

// nlohmann's own shortest round-trip form, so that the digits match its dump exactly.
void AppendDouble(std::string& out, double value) {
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
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), static_cast<size_t>(result.ptr - buffer.data()));
}

}  // namespace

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
  out += datetimeutil::RFC3339Time(m.TimeOfMeasurement).RFC3339String();
  out += R"("})";
}

}  // namespace nav::tools::nmea_decode
