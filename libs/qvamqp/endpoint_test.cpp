#include "libs/qvamqp/endpoint.h"

#include <gtest/gtest.h>

namespace qvamqp {
namespace {

Config Make(std::string url, std::string authentication, std::string credential, std::string secret) {
  Config config;
  config.Url = std::move(url);
  config.Authentication = std::move(authentication);
  config.Credential = std::move(credential);
  config.Secret = std::move(secret);
  return config;
}

TEST(AMQPEndpointTest, MechanismAndAddressFollowTheAuthentication) {
  struct Case {
    std::string name;
    Config config;
    std::string shown;
    std::string dial_url;
    SaslMechanism sasl;
    std::string user;
    std::string password;
  };
  const Case cases[] = {
      {"SASL with a user", Make("amqp://broker:5672", "SASL", "nav", "s3cret"), "amqp://broker:5672",
       "amqp://broker:5672", SaslMechanism::kPlain, "nav", "s3cret"},
      {"SASL without a user", Make("amqp://broker", "SASL", "", ""), "amqp://broker", "amqp://broker:5672",
       SaslMechanism::kAnonymous, "", ""},
      {"SASL as anonymous", Make("amqps://broker", "SASL", "anonymous", "x"), "amqps://broker", "amqps://broker:5671",
       SaslMechanism::kAnonymous, "", ""},
      {"no SASL", Make("amqp://127.0.0.1:5673", "ANONYMOUS", "nav", "x"), "amqp://127.0.0.1:5673",
       "amqp://127.0.0.1:5673", SaslMechanism::kNone, "", ""},
      {"no SASL, user in the URL", Make("amqp://nav:p%40ss@broker:5672", "", "", ""), "amqp://nav:xxxxx@broker:5672",
       "amqp://broker:5672", SaslMechanism::kPlain, "nav", "p@ss"},
      {"AZURESB", Make("amqps://bus.example.net", "AZURESB", "RootManage", "k/ey+=@:"),
       "amqps://RootManage:xxxxx@bus.example.net/", "amqps://bus.example.net:5671", SaslMechanism::kPlain, "RootManage",
       "k/ey+=@:"},
  };
  for (const auto& c : cases) {
    auto endpoint = ResolveEndpoint(c.config);
    ASSERT_TRUE(endpoint.ok()) << c.name << ": " << endpoint.error().Text();
    EXPECT_EQ(endpoint->shown, c.shown) << c.name;
    EXPECT_EQ(endpoint->dial_url, c.dial_url) << c.name;
    EXPECT_EQ(endpoint->sasl, c.sasl) << c.name;
    EXPECT_EQ(endpoint->user, c.user) << c.name;
    EXPECT_EQ(endpoint->password, c.password) << c.name;
  }
}

TEST(AMQPEndpointTest, UnusableAddressesFail) {
  struct Case {
    Config config;
    std::string want;
  };
  const Case cases[] = {
      {Make("amqps://bus:port", "AZURESB", "u", "s"), "azuresb configuration failed"},
      {Make("", "AZURESB", "", ""), "azuresb configuration failed"},
      {Make("amqp://bro ker", "SASL", "", ""), "invalid url"},
      {Make("http://broker", "SASL", "", ""), "unsupported url scheme http"},
  };
  for (const auto& c : cases) {
    auto endpoint = ResolveEndpoint(c.config);
    ASSERT_FALSE(endpoint.ok()) << c.config.Url;
    EXPECT_EQ(endpoint.error().Text(), c.want) << c.config.Url;
  }
}

TEST(AMQPEndpointTest, MaskingHidesOnlyThePassword) {
  struct Case {
    std::string url;
    std::string want;
  };
  const Case cases[] = {
      {"amqp://broker:5672", "amqp://broker:5672"},
      {"amqp://nav@broker:5672", "amqp://nav@broker:5672"},
      {"amqps://nav:secret@broker:5671/vhost", "amqps://nav:xxxxx@broker:5671/vhost"},
      {"amqps://nav:se@cr/et@broker", "amqps://nav:xxxxx@broker"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskURL(c.url), c.want) << c.url;
}

}  // namespace
}  // namespace qvamqp
