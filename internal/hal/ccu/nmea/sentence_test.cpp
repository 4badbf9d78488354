/*
 * Checks parseSentence and XORChecksum through tables of accepted texts, address and field splits,
 * and exact error texts with their kinds. The split cases are framed with XORChecksum itself, so
 * the checksum is proved elsewhere: by the literal digits in the other tests and by a bytewise
 * loop in the last one.
 */
#include "internal/hal/ccu/nmea/sentence.h"

#include <gtest/gtest.h>

#include "internal/hal/ccu/nmea/errors.h"
#include "internal/hal/ccu/nmea/sentence_testing.h"

namespace nav::hal::ccu::nmea {
namespace {

// Also covers a lower-case checksum and the "!" start. The parts of the result are compared in the
// next test.
TEST(ParseSentenceTest, AcceptsChecksumFormsAndTrimsWhiteSpace) {
  // XOR of "GPXXX,X1" is 0x0A: a value below 16 may come with one digit or with a leading zero.
  for (std::string text : {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47",
                           "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n",
                           " \t$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47 ",
                           "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6a", "$GPXXX,X1*A",
                           "$GPXXX,X1*0a", "!AIVDM,1*4A"}) {
    auto s = parseSentence(text);
    EXPECT_TRUE(s.ok()) << text << ": " << s.error().Text();
  }
}

TEST(ParseSentenceTest, SplitsAddressAndFields) {
  // The edges are an address without a comma (no fields), a one-letter address (talker without
  // type) and an empty address, which still leaves the field after its comma.
  struct Case {
    std::string body;
    std::string talker, type;
    std::vector<std::string> fields;
  } cases[] = {
      {"GPGGA,1,,3", "GP", "GGA", {"1", "", "3"}},
      {"GNRMC", "GN", "RMC", {}},
      {"PMTK001,604,3", "PMTK", "001", {"604", "3"}},
      {"PGRME,15.0,M", "P", "GRME", {"15.0", "M"}},
      {"G,", "G", "", {""}},
      {",a", "", "", {"a"}},
  };
  for (const auto& c : cases) {
    const std::string text = Framed(c.body);
    auto s = parseSentence(text);
    ASSERT_TRUE(s.ok()) << s.error().Text();
    EXPECT_EQ(s->Talker, c.talker) << c.body;
    EXPECT_EQ(s->Type, c.type) << c.body;
    EXPECT_EQ(s->Fields, c.fields) << c.body;
    EXPECT_EQ(s->Prefix(), c.talker + c.type);
    EXPECT_EQ(s->DataType(), c.type);
    EXPECT_EQ(s->TalkerID(), c.talker);
    // Framed ends the text with "\r\n"; Raw is trimmed, hence two bytes less.
    EXPECT_EQ(s->String(), text.substr(0, text.size() - 2));
  }
  // The checksum is upper-cased but not padded: one received digit stays one digit.
  EXPECT_EQ(parseSentence("$GPXXX,X1*a").value().Checksum, "A");
  EXPECT_EQ(parseSentence("$GPRMC,1*56").value().Checksum, "56");
}

TEST(ParseSentenceTest, FramingAndChecksumErrors) {
  // The message shows the received digits in upper case but the sentence as sent. "00A" fails on
  // its length although its value would be right, and "56*56" shows that the split is at the first
  // "*".
  struct Case {
    std::string text;
    std::string error;
    core::Error kind;
  } cases[] = {
      {"", "nmea: sentence does not start with a '$' or '!'", ErrBadFraming},
      {" \r\n", "nmea: sentence does not start with a '$' or '!'", ErrBadFraming},
      {"x$GPGGA,1*47", "nmea: sentence does not start with a '$' or '!'", ErrBadFraming},
      {"$GPGGA,1", "nmea: sentence does not contain checksum separator", ErrBadFraming},
      {"$GPXXX,X1*0b", "nmea: sentence checksum mismatch [0A] != [0B] in sentence [$GPXXX,X1*0b]",
       ErrChecksumMismatch},
      {"$GPXXX,X1*00A", "nmea: sentence checksum mismatch [0A] != [00A] in sentence [$GPXXX,X1*00A]",
       ErrChecksumMismatch},
      {"$GPXXX,X1*", "nmea: sentence checksum mismatch [0A] != [] in sentence [$GPXXX,X1*]", ErrChecksumMismatch},
      {"$GPRMC,1*56*56\r\n", "nmea: sentence checksum mismatch [56] != [56*56] in sentence [$GPRMC,1*56*56]",
       ErrChecksumMismatch},
  };
  for (const auto& c : cases) {
    auto s = parseSentence(c.text);
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_EQ(s.error().Text(), c.error);
    EXPECT_TRUE(s.error().Is(c.kind)) << c.text;
  }
}

// Lengths 0 to 39 give zero to four rounds of the eight-byte loop, with every remainder from 0 to
// 7.
TEST(XORChecksumTest, EveryLengthAndByte) {
  std::string body;
  for (int n = 0; n < 40; ++n) {
    uint8_t want = 0;
    for (char c : body) want ^= static_cast<uint8_t>(c);
    EXPECT_EQ(XORChecksum(body), want) << n;
    // Bytes from 0x80 up would show a sign-extension mistake. For n = 4, 148 % 128 = 20 gives
    // 0x94.
    body += static_cast<char>(0x80 + n * 37 % 128);
  }
}

}  // namespace
}  // namespace nav::hal::ccu::nmea
