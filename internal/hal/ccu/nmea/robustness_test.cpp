// Whatever bytes arrive, parsing gives a value or an error: no crash, no endless loop, and no value
// that is not a finite number.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "internal/hal/ccu/nmea/measurement.h"
#include "internal/hal/ccu/nmea/parse.h"
#include "internal/hal/ccu/nmea/sentence_testing.h"

namespace nav::hal::ccu::nmea {
namespace {

bool Finite(const model::gnss::Measurement& m) {
  for (double v : {m.Position.Latitude, m.Position.Longitude, m.Position.Elevation, m.HeadingSpeed.Heading,
                   m.HeadingSpeed.Speed, m.Quality.PDOP, m.Quality.HDOP, m.Quality.VDOP}) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Runs every entry point on `text`; a sentence that parses without error must be complete.
void Exercise(const std::string& text) {
  Parsed p = parse(text);
  ASSERT_TRUE(p.err || p.sentence) << text;
  getType(text);
  isIgnoredNMEASentence(text);
  model::gnss::Measurement m;
  // Any text may be refused; none may crash or leave a value that is not finite.
  (void)ParseRMC(text, &m);
  (void)ParseGGA(text, &m);
  (void)ParseGSA(text, &m);
  ASSERT_TRUE(Finite(m)) << text;
}

TEST(RobustnessTest, HostileTexts) {
  const std::string huge(100000, '9');
  const std::vector<std::string> texts = {
      "", "$", "!", "*", "$*", "$*00", "$,*2C", "$,,,,,,,,,,,,,,,,,,,,*00", std::string(1, '\0'),
      std::string("$GPGGA\0,1*00", 12), "\xff\xfe$GPRMC", "$\xc3\xa9\xc3\xa9\xc3\xa9*00",
      Framed("GPGGA," + huge), Framed("GPRMC," + huge + ",A"), Framed("GPRMC," + std::string(70000, ',')),
      Framed("GPGSA,A,3" + std::string(5000, ',') + "1"), Framed("GPGGA,123519," + huge + ",N,0,E,1,1,1,1,M,1,M,,"),
      Framed("GPRMC," + std::string("123519.") + huge + ",A,4807.038,N,01131.000,E,1,1,230394,,"),
      Framed("GPRMC,235959.99999999999999999,A,8959.999,S,17959.999,W,1e300,1e300,311299,1e300,W"),
      Framed("GPGGA,999999,9959.999,N,99999.999,E,6,4294967295,1e308,-1e308,M,1e308,M,x,y"),
      Framed("GPGGA,123519,-4807.038,N,-01131.000,E,1,08,-0.9,545.4,M,46.9,M,,"),
      Framed("GPRMC,123519,A,4807.038,N,01131.000,E,-022.4,-084.4,000000,003.1,W"),
      Framed("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,999999,003.1,W"),
      Framed("GPGSA,\xe2\x82\xac,3,,,,,,,,,,,,,2.5,1.3,2.1"),
  };
  for (const auto& text : texts) Exercise(text);
}

TEST(RobustnessTest, EveryTruncationOfGoodSentences) {
  for (std::string good : {Framed("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
                           Framed("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"),
                           Framed("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1")}) {
    const size_t complete = good.find('*') + 3;
    for (size_t n = 0; n < good.size(); ++n) {
      const std::string cut = good.substr(0, n);
      Exercise(cut);
      if (n < complete) {
        EXPECT_TRUE(parse(cut).err) << cut;
      }
    }
  }
}

TEST(RobustnessTest, RandomBytes) {
  std::mt19937 rng(20241112);
  const std::string alphabet = "$!*,.-+eENSWAVM0123456789GPRMCGAS\r\n \xff";
  std::uniform_int_distribution<size_t> length(0, 160), pick(0, alphabet.size() - 1), byte(0, 255);
  std::bernoulli_distribution raw(0.1);
  for (int i = 0; i < 5000; ++i) {
    std::string body;
    const size_t n = length(rng);
    for (size_t k = 0; k < n; ++k) body += raw(rng) ? static_cast<char>(byte(rng)) : alphabet[pick(rng)];
    Exercise(body);
    Exercise(Framed(body));  // good framing, so the field readers get the garbage
  }
}

}  // namespace
}  // namespace nav::hal::ccu::nmea
