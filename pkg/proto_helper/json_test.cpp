#include "pkg/proto_helper/json.h"

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "dako/structs/rollingstock_information.pb.h"
#include "navigation/train/onrsu/doorslocked.pb.h"
#include "navigation/train/onrsu/gnss.pb.h"
#include "navigation/train/onrsu/gnss_full.pb.h"
#include "navigation/train/onrsu/nearstop.pb.h"
#include "navigation/train/onrsu/speed.pb.h"
#include "navigation/train/tcms_kavo_interface/position_info.pb.h"
#include "navigation/train/toshore/doorslockedfull.pb.h"
#include "navigation/train/toshore/gnss_state_full.pb.h"
#include "navigation/train/toshore/nearstopfull.pb.h"

namespace nav::proto_helper {
namespace {

using google::protobuf::Message;
namespace onrsu = qel::navigation::train::onrsu;
namespace toshore = qel::navigation::train::toshore;
namespace tcms = qel::navigation::train::tcms_kavo_interface;
using RollingStockInformation = ulp_rtm_dako_interface::RollingStockInformation;

std::unique_ptr<Message> FromText(const Message& prototype, const std::string& text) {
  std::unique_ptr<Message> message(prototype.New());
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, message.get())) << text;
  return message;
}

struct EncodeCase {
  const char* name;
  const Message* prototype;
  const char* text;  // the message in protobuf text format
  const char* amqp;  // its AMQP JSON form
};

const EncodeCase kEncodeCases[] = {
    {"BasicGNSS empty", &onrsu::BasicGNSS::default_instance(), "",
     R"({"common":null,"position":null,"heading":null})"},
    {"BasicGNSS without heading", &onrsu::BasicGNSS::default_instance(),
     "common { timeOfMeasurement { seconds: 1731402303 nanos: 70000000 } } "
     "position { latitude: 51.99991007 longitude: 4.99985393 type: CENTER }",
     R"({"common":{"timeOfMeasurement":"2024-11-12T09:05:03.070Z"},)"
     R"("position":{"latitude":51.99991007,"longitude":4.99985393,"type":"CENTER"},"heading":null})"},
    {"BasicGNSS header with error reason", &onrsu::BasicGNSS::default_instance(),
     "common { ErrorReason: '' } heading { heading: 90.5 reliable: true }",
     R"({"common":{"timeOfMeasurement":null,"ErrorReason":""},"position":null,)"
     R"("heading":{"heading":90.5,"reliable":true}})"},
    {"Nearstop unset", &onrsu::Nearstop::default_instance(), "", R"({"common":null,"stopped":"UNSPECIFIED"})"},
    {"Nearstop stopped", &onrsu::Nearstop::default_instance(),
     "common { timeOfMeasurement { seconds: 1731402303 } } stopped: TRUE source: 'DIO2'",
     R"({"common":{"timeOfMeasurement":"2024-11-12T09:05:03Z"},"stopped":"TRUE","source":"DIO2"})"},
    {"Doorslocked one side", &onrsu::Doorslocked::default_instance(), "side2 { locked: FALSE }",
     R"({"side2":{"common":null,"locked":"FALSE"}})"},
    {"Speed empty", &onrsu::Speed::default_instance(), "", R"({"common":null,"speed":0,"source":""})"},
    {"FullGNSS optional positions", &onrsu::FullGNSS::default_instance(),
     "antennaState { quality { fixQuality: RTK } } cab1 { }",
     R"({"common":null,"antennaState":{"name":"","headingInDegrees":0,"isHeadingReliable":false,)"
     R"("position":null,"elevationInM":0,"quality":{"satellites":0,"fixQuality":"RTK","HDOP":0,"VDOP":0,)"
     R"("PDOP":0}},"cab1":{"position":null}})"},
    {"GNSSState empty", &toshore::GNSSState::default_instance(), "", R"({"common":null,"antennaStates":[]})"},
    {"GNSSState with antennas", &toshore::GNSSState::default_instance(),
     "common { RSU: 1234 } RSUCenterPosition { latitude: 52.0925 isReliable: true } "
     "antennaStates { name: 'GNSS1' errors: 'HEADING_UNRELIABLE' quality { fixMode: '3D' } } antennaStates { }",
     R"({"common":{"timeOfMeasurement":null,"RSU":1234},)"
     R"("RSUCenterPosition":{"latitude":52.0925,"longitude":0,"isReliable":true},"antennaStates":[)"
     R"({"common":null,"name":"GNSS1","heading":null,"speed":null,"position":null,"elevation":0,)"
     R"("isPreferredAntenna":false,"antennaAccuracy":0,"quality":{"satellites":0,"HDOP":0,"fixMode":"3D",)"
     R"("fixQuality":"","VDOP":0,"PDOP":0},"errors":["HEADING_UNRELIABLE"]},)"
     R"({"common":null,"name":"","heading":null,"speed":null,"position":null,"elevation":0,)"
     R"("isPreferredAntenna":false,"antennaAccuracy":0,"quality":null,"errors":[]}]})"},
    {"DoorslockedFull", &toshore::DoorslockedFull::default_instance(),
     "side1 { common { RSU: 7 } locked: TRUE source: 'TCMS' }",
     R"({"side1":{"common":{"timeOfMeasurement":null,"RSU":7},"locked":"TRUE","source":"TCMS"}})"},
    {"NearstopFull unknown enum number", &toshore::NearstopFull::default_instance(), "stopped: 5",
     R"({"common":null,"stopped":5})"},
    {"RollingStockInformation map values", &RollingStockInformation::default_instance(),
     "inside_temperatures { key: 3 value { upper_deck { we_1 { value_deg_c: 21.5 } } } } "
     "doors { door_left_unlocked: false }",
     R"({"destinationName":null,"destinationStatus":null,"operationalMode":null,"topology":null,)"
     R"("doors":{"metadata":null,"doorLeftUnlocked":false},"insideTemperatures":{"3":{"upperDeck":)"
     R"({"we1":{"metadata":null,"valueDegC":21.5},"we2":null},"lowerDeck":null}},"outsideTemperatures":{},)"
     R"("speeds":[],"nearStop":null})"},
};

void PrintTo(const EncodeCase& c, std::ostream* out) { *out << c.name; }

class EncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, WritesAMQPFormAndReadsItBack) {
  const auto message = FromText(*GetParam().prototype, GetParam().text);
  auto json = MarshalAMQPJSON(*message);
  ASSERT_TRUE(json.ok()) << json.error().Text();
  EXPECT_EQ(*json, GetParam().amqp);

  std::unique_ptr<Message> decoded(message->New());
  ASSERT_FALSE(UnmarshalJSON(*json, *decoded)) << *json;
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*message, *decoded)) << decoded->DebugString();

  auto http = MarshalHTTPJSON(*message);
  ASSERT_TRUE(http.ok()) << http.error().Text();
  ASSERT_FALSE(UnmarshalJSON(*http, *decoded)) << *http;
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*message, *decoded)) << *http;
}

INSTANTIATE_TEST_SUITE_P(Messages, EncodeTest, testing::ValuesIn(kEncodeCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(HTTPFormTest, LeavesDefaultsAndAbsentMessagesOut) {
  tcms::PositionInfo info;
  auto* header = info.mutable_header();
  header->set_berichtid("position_info");
  header->set_protocol_version("1.0.0");
  header->set_date_and_time("2024-11-12T09:05:03.070Z");
  header->set_sequence_number(2);
  info.mutable_gpscoordinates()->mutable_latitude()->set_degrees(52);
  info.mutable_gpscoordinates()->mutable_latitude()->set_minutes(30);
  info.mutable_gpscoordinates()->mutable_longitude()->set_degrees(-4);
  info.mutable_gpscoordinates()->mutable_longitude()->set_minutes(15);
  info.mutable_gpscoordinates()->mutable_longitude()->set_seconds_100(100);

  auto json = MarshalHTTPJSON(info);
  ASSERT_TRUE(json.ok()) << json.error().Text();
  EXPECT_EQ(*json,
            R"({"header":{"BerichtID":"position_info","protocolVersion":"1.0.0",)"
            R"("DateAndTime":"2024-11-12T09:05:03.070Z","SequenceNumber":2},"GPSCoordinates":)"
            R"({"Latitude":{"Degrees":52,"Minutes":30},"Longitude":{"Degrees":-4,"Minutes":15,"Seconds100":100}}})");

  EXPECT_EQ(*MarshalHTTPJSON(tcms::PositionInfo()), "{}");
  EXPECT_EQ(*MarshalAMQPJSON(tcms::PositionInfo()), R"({"header":null,"GPSCoordinates":null})");
}

TEST(WellKnownTypeTest, KeepsItsOwnForm) {
  google::protobuf::Timestamp timestamp;
  timestamp.set_seconds(1731402303);
  timestamp.set_nanos(70000000);
  EXPECT_EQ(*MarshalAMQPJSON(timestamp), R"("2024-11-12T09:05:03.070Z")");
}

TEST(PrecisionTest, DoublesAndFloatsReadBackBitForBit) {
  // -0 is printed as "-0" (below), but protobuf reads that back as 0.
  std::vector<double> values = {51.99991007, 4.99985393, 0.1 + 0.2, 1.0 / 3.0, 52.37, -4.25,
                                123456789.12345679, 1e21, 1e-7, DBL_MIN, DBL_MAX, 5e-324,
                                std::nextafter(52.0, 53.0), std::nextafter(4.99985393, 0.0)};
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> degrees(-180.0, 180.0);
  for (int i = 0; i < 200; ++i) values.push_back(degrees(random));

  for (const double value : values) {
    onrsu::BasicGNSS message;
    message.mutable_position()->set_latitude(value);
    message.mutable_position()->set_longitude(-value);
    message.mutable_heading()->set_heading(static_cast<float>(value));
    auto json = MarshalAMQPJSON(message);
    ASSERT_TRUE(json.ok()) << json.error().Text();
    onrsu::BasicGNSS decoded;
    ASSERT_FALSE(UnmarshalJSON(*json, decoded)) << *json;
    EXPECT_EQ(std::bit_cast<uint64_t>(decoded.position().latitude()), std::bit_cast<uint64_t>(value)) << *json;
    EXPECT_EQ(std::bit_cast<uint64_t>(decoded.position().longitude()), std::bit_cast<uint64_t>(-value)) << *json;
    EXPECT_EQ(std::bit_cast<uint32_t>(decoded.heading().heading()), std::bit_cast<uint32_t>(static_cast<float>(value)))
        << *json;
  }
}

TEST(PrecisionTest, KeepsTheDigitsProtobufPrints) {
  toshore::Position position;
  position.set_latitude(0.1 + 0.2);
  position.set_longitude(-0.0);
  EXPECT_EQ(*MarshalAMQPJSON(position), R"({"latitude":0.30000000000000004,"longitude":-0,"isReliable":false})");
}

struct DecodeCase {
  const char* name;
  const char* json;
  const char* expected_text;  // protobuf text format of the result, or nullptr when decoding fails
  const char* error_part;     // part of the error text when decoding fails
};

const DecodeCase kDecodeCases[] = {
    {"json names", R"({"doors":{"doorLeftUnlocked":false},"nearStop":{"velocityThresholdDoorLessThan5Kmph":true}})",
     "doors { door_left_unlocked: false } near_stop { velocity_threshold_door_less_than_5_kmph: true }", nullptr},
    {"declared names", R"({"near_stop":{"velocity_threshold_door_less_than_5_kmph":true},"speeds":[{"value_km_h":12.5}]})",
     "near_stop { velocity_threshold_door_less_than_5_kmph: true } speeds { value_km_h: 12.5 }", nullptr},
    {"enum by name", R"({"operationalMode":{"operationalMode":"Gereed_continue"}})",
     "operational_mode { operational_mode: Gereed_continue }", nullptr},
    {"enum by number", R"({"destinationStatus":{"status":17}})", "destination_status { status: Busy_in_opzending }",
     nullptr},
    {"null sub-message", R"({"doors":null,"speeds":[]})", "", nullptr},
    {"map keys as strings", R"({"outsideTemperatures":{"2":{"valueDegC":-3.5}}})",
     "outside_temperatures { key: 2 value { value_deg_c: -3.5 } }", nullptr},
    {"timestamp with fraction", R"({"doors":{"metadata":{"timeOfMeasurement":"2024-11-12T09:05:03.070Z"}}})",
     "doors { metadata { time_of_measurement { seconds: 1731402303 nanos: 70000000 } } }", nullptr},
    {"unknown field", R"({"doors":{},"color":"red"})", nullptr, "color: Cannot find field."},
    {"unknown nested field", R"({"doors":{"doorLeftLocked":true}})", nullptr, "(doors) doorLeftLocked: Cannot find field."},
    {"field given twice", R"({"speeds":[{"cabin":1,"cabin":2}]})", nullptr, "speeds[0].cabin: duplicate field"},
    {"field given by both names", R"({"nearStop":{},"near_stop":{}})", nullptr, "near_stop: duplicate field"},
    {"map key given twice", R"({"insideTemperatures":{"1":{},"1":{}}})", nullptr, "Repeated map key"},
    {"unknown enum name", R"({"operationalMode":{"operationalMode":"Flying"}})", nullptr, "cannot decode"},
    {"wrong type", R"({"speeds":[{"cabin":"one"}]})", nullptr, "cannot decode"},
    {"not an object", "[1]", nullptr, "cannot decode"},
    {"truncated", R"({"doors":{)", nullptr, "cannot decode"},
    {"empty", "", nullptr, "cannot decode"},
    {"trailing text", "{} {}", nullptr, "cannot decode"},
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, Decodes) {
  RollingStockInformation decoded;
  decoded.mutable_doors()->set_door_right_unlocked(true);  // must not survive
  const auto err = UnmarshalJSON(GetParam().json, decoded);
  if (GetParam().expected_text == nullptr) {
    ASSERT_TRUE(err);
    EXPECT_NE(err.Text().find(GetParam().error_part), std::string::npos) << err.Text();
    EXPECT_EQ(err.Text().find('\n'), std::string::npos) << err.Text();
    EXPECT_EQ(decoded.ByteSizeLong(), 0U);
    return;
  }
  ASSERT_FALSE(err) << err.Text();
  const auto expected = FromText(RollingStockInformation::default_instance(), GetParam().expected_text);
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*expected, decoded)) << decoded.DebugString();
}

INSTANTIATE_TEST_SUITE_P(RollingStockInformation, DecodeTest, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(DecodeTest, KeepsPresenceOfOptionalFieldsAndMessages) {
  RollingStockInformation decoded;
  ASSERT_FALSE(UnmarshalJSON(R"({"doors":{"doorLeftUnlocked":false}})", decoded));
  EXPECT_TRUE(decoded.has_doors());
  EXPECT_TRUE(decoded.doors().has_door_left_unlocked());
  EXPECT_FALSE(decoded.doors().has_door_right_unlocked());
  EXPECT_FALSE(decoded.doors().has_metadata());
  EXPECT_FALSE(decoded.has_near_stop());
}

TEST(EncodeErrorTest, RefusesWhatCannotBeWrittenFaithfully) {
  onrsu::Nearstop bad_text;
  bad_text.set_source("DIO\xff");
  auto json = MarshalAMQPJSON(bad_text);
  ASSERT_FALSE(json.ok());
  EXPECT_EQ(json.error().Text(),
            "cannot encode qel.navigation.train.onrsu.Nearstop as JSON: "
            "field qel.navigation.train.onrsu.Nearstop.source holds invalid UTF-8");

  toshore::GNSSState bad_list;
  bad_list.add_antennastates()->add_errors("ok");
  bad_list.add_antennastates()->add_errors("\xc0\xaf");  // overlong '/'
  EXPECT_FALSE(MarshalHTTPJSON(bad_list).ok());

  onrsu::Nearstop bad_time;
  bad_time.mutable_common()->mutable_timeofmeasurement()->set_seconds(int64_t{1} << 50);
  json = MarshalAMQPJSON(bad_time);
  ASSERT_FALSE(json.ok());
  EXPECT_NE(json.error().Text().find("cannot encode qel.navigation.train.onrsu.Nearstop as JSON"), std::string::npos);
}

}  // namespace
}  // namespace nav::proto_helper
