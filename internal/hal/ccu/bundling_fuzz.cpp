// libFuzzer entry for outside input from the CCU: arbitrary bytes go through the stream framing,
// the bundler and each sentence mapper, as the antenna client would feed them; the first byte picks
// how the bytes are cut into reads. Also the time and position readers, which see the same texts.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "internal/hal/ccu/nmea/bundler.h"
#include "internal/hal/ccu/nmea/datetime.h"
#include "internal/hal/ccu/nmea/latlong.h"
#include "internal/hal/ccu/nmea/measurement.h"
#include "internal/hal/ccu/sentence_splitter.h"
#include "pkg/datetimeutil/rfc3339_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nav::hal::ccu;
  if (size == 0) return 0;
  const size_t chunk = data[0] % 64 + 1;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  size_t pos = 0;
  SentenceScanner scanner(
      [&](std::span<char> buf) -> core::Result<size_t> {
        const size_t n = std::min({chunk, buf.size(), input.size() - pos});
        std::memcpy(buf.data(), input.data() + pos, n);
        pos += n;
        return n;
      },
      1024);
  nmea::Bundler bundler("GNSS1");
  do {
    while (scanner.Scan()) {
      const std::string_view token = scanner.Token();
      bundler.Bundle(token);
      nav::model::gnss::Measurement m;
      // Any sentence may be refused; none may crash.
      (void)nmea::ParseRMC(token, &m);
      (void)nmea::ParseGGA(token, &m);
      (void)nmea::ParseGSA(token, &m);
    }
  } while (scanner.Resync());

  (void)nav::datetimeutil::ParseRFC339Time(input);  // any text may be refused; none may crash
  (void)nmea::parseDateTimeISO8601Zulu(input.substr(0, 6), input.substr(std::min<size_t>(6, input.size())));

  // The readings that skip composing texts agree with the texts they stand for.
  if (const size_t comma = input.find(','); comma != std::string_view::npos) {
    const std::string_view number = input.substr(0, comma);
    const std::string_view direction = input.substr(comma + 1);
    const auto direct = nmea::ParseLatLong(number, direction);
    const auto joined = nmea::ParseLatLong(fmt::format("{} {}", number, direction));
    if (direct.ok() != joined.ok()) __builtin_trap();
    if (direct.ok() ? *direct != *joined : direct.error().Text() != joined.error().Text()) __builtin_trap();
  }
  const auto date = nmea::ParseDate(input.substr(0, std::min<size_t>(6, input.size())));
  const auto time = nmea::ParseTime(input.substr(std::min<size_t>(6, input.size()), 10));
  if (date.ok() && time.ok()) {
    const auto direct = nmea::ToTimePoint(*date, *time);
    const auto texts = nmea::parseDateTimeISO8601Zulu(
        fmt::format("{:02d}{:02d}{:02d}", date->DD, date->MM, date->YY),
        fmt::format("{:02d}{:02d}{:02d}.{:03d}", time->Hour, time->Minute, time->Second, time->Millisecond));
    if (direct.ok() != texts.ok()) __builtin_trap();
    if (direct.ok() ? *direct != *texts : direct.error().Text() != texts.error().Text()) __builtin_trap();
  }
  return 0;
}
