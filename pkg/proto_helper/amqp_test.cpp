#include "pkg/proto_helper/amqp.h"

#include <gtest/gtest.h>

#include <google/protobuf/type.pb.h>
#include <proton/binary.hpp>

#include <string>

#include <nlohmann/json.hpp>

#include "dako/structs/rollingstock_information.pb.h"
#include "navigation/train/onrsu/gnss.pb.h"

namespace nav::proto_helper {
namespace {

using RollingStockInformation = ulp_rtm_dako_interface::RollingStockInformation;

TEST(ContentTypeTest, NamesTheFullMessageType) {
  EXPECT_EQ(ContentType(*qel::navigation::train::onrsu::BasicGNSS::descriptor()),
            "application/json; proto=qel.navigation.train.onrsu.BasicGNSS");
}

TEST(ContentTypeTest, Checks) {
  struct Case {
    const char* content_type;
    const core::Error* sentinel;  // nullptr: accepted
    const char* text;
  };
  const Case cases[] = {
      {"application/json; proto=ulp_rtm_dako_interface.RollingStockInformation", nullptr, ""},
      {"proto=ulp_rtm_dako_interface.RollingStockInformation", nullptr, ""},
      {"", &ErrNoContentType, "no ContentType property"},
      {"application/json", &ErrNoProtoHeader, "no proto header"},
      {"application/json; proto=a; proto=b", &ErrNoProtoHeader, "no proto header"},
      {"application/json; proto=qel.navigation.train.onrsu.BasicGNSS", &ErrProtoHeaderMismatch,
       "mismatch in proto header. Required: ulp_rtm_dako_interface.RollingStockInformation, "
       "Actual: qel.navigation.train.onrsu.BasicGNSS"},
      {"application/json; proto=ulp_rtm_dako_interface.RollingStockInformation; charset=utf-8",
       &ErrProtoHeaderMismatch,
       "mismatch in proto header. Required: ulp_rtm_dako_interface.RollingStockInformation, "
       "Actual: ulp_rtm_dako_interface.RollingStockInformation; charset=utf-8"},
      {"application/json; proto=", &ErrProtoHeaderMismatch,
       "mismatch in proto header. Required: ulp_rtm_dako_interface.RollingStockInformation, Actual: "},
  };
  for (const auto& c : cases) {
    const auto err = CheckContentType(c.content_type, *RollingStockInformation::descriptor());
    if (c.sentinel == nullptr) {
      EXPECT_FALSE(err) << c.content_type << ": " << err.Text();
      continue;
    }
    EXPECT_TRUE(err.Is(*c.sentinel)) << c.content_type;
    EXPECT_EQ(err.Text(), c.text);
  }
}

proton::message AMQPMessage(const std::string& content_type, const proton::value& body) {
  proton::message message;
  if (!content_type.empty()) message.content_type(content_type);
  message.body(body);
  return message;
}

const std::string kContentType = "application/json; proto=ulp_rtm_dako_interface.RollingStockInformation";
const std::string kBody = R"({"doors":{"door_left_unlocked":false}})";

TEST(DecodeAMQPJSONToProtoTest, DecodesStringAndBinaryBodies) {
  for (const auto& body : {proton::value(kBody), proton::value(proton::binary(kBody))}) {
    auto decoded = DecodeAMQPJSONToProto<RollingStockInformation>(AMQPMessage(kContentType, body));
    ASSERT_TRUE(decoded.ok()) << decoded.error().Text();
    EXPECT_TRUE(decoded->doors().has_door_left_unlocked());
    EXPECT_FALSE(decoded->has_near_stop());
  }
}

TEST(DecodeAMQPJSONToProtoTest, Refuses) {
  struct Case {
    const char* name;
    proton::message message;
    const char* text;
  };
  const Case cases[] = {
      {"no properties", proton::message(), "no ContentType property"},
      {"no proto header", AMQPMessage("application/json", proton::value(kBody)), "no proto header"},
      {"other message type",
       AMQPMessage("application/json; proto=qel.navigation.train.onrsu.BasicGNSS", proton::value(kBody)),
       "mismatch in proto header. Required: ulp_rtm_dako_interface.RollingStockInformation, "
       "Actual: qel.navigation.train.onrsu.BasicGNSS"},
      {"no body", AMQPMessage(kContentType, proton::value()), "message body holds no JSON text (AMQP type null)"},
      {"number body", AMQPMessage(kContentType, proton::value(42)), "message body holds no JSON text (AMQP type int)"},
      {"unknown field", AMQPMessage(kContentType, proton::value(std::string(R"({"door":{}})"))),
       "cannot decode ulp_rtm_dako_interface.RollingStockInformation from JSON: door: Cannot find field."},
  };
  for (const auto& c : cases) {
    auto decoded = DecodeAMQPJSONToProto<RollingStockInformation>(c.message);
    ASSERT_FALSE(decoded.ok()) << c.name;
    EXPECT_EQ(decoded.error().Text(), c.text) << c.name;
  }
}

TEST(EncodeAMQPBodyTest, CanonicalJSONAndTheContentTypeOfItsType) {
  google::protobuf::Type type;
  type.set_name("probe");
  auto body = EncodeAMQPBody(type);
  ASSERT_TRUE(body.ok()) << body.error().Text();
  EXPECT_EQ(body->content_type, "application/json; proto=google.protobuf.Type");
  auto json = nlohmann::json::parse(body->text);
  EXPECT_EQ(json["name"], "probe");
  EXPECT_TRUE(json["fields"].is_array());
  EXPECT_TRUE(json["sourceContext"].is_null());  // JSON names, absent sub-messages as null
  EXPECT_EQ(json["syntax"], "SYNTAX_PROTO2");    // enumerations by name

  type.set_name("\xff");  // no UTF-8
  EXPECT_FALSE(EncodeAMQPBody(type).ok());
}

}  // namespace
}  // namespace nav::proto_helper
