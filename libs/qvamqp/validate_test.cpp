#include "libs/qvamqp/validate.h"

#include <gtest/gtest.h>

namespace qvamqp {
namespace {

TEST(AMQPValidateTest, ChecksInOrder) {
  struct Case {
    std::string url;
    std::string authentication;
    std::string want;  // empty: valid
  };
  const Case cases[] = {
      {"", "SASL", "missing url parameter"},
      {"", "BOGUS", "missing url parameter"},
      {"amqp://host:port", "SASL", "invalid url"},
      {"amqp://bro ker:5672", "SASL", "invalid url"},
      {"amqp://host:5672/%zz", "BOGUS", "invalid url"},
      {":5672", "SASL", "invalid url"},
      {"amqp:opaque", "SASL", "invalid url"},
      {"http://broker:5672", "SASL", "unsupported url scheme http"},
      {"https://broker", "BOGUS", "unsupported url scheme https"},
      {"localhost:5672", "SASL", "unsupported url scheme localhost"},
      {"broker", "SASL", "unsupported url scheme "},
      {"amqp://broker:5672", "KERBEROS", "unsupported authentication method KERBEROS"},
      {"amqp://broker:5672", "sasl", "unsupported authentication method sasl"},
      {"amqp://broker:5672", "SASL", ""},
      {"AMQPS://broker", "AZURESB", ""},
      {"amqp://user:p%40ss@[::1]:5672/vhost", "ANONYMOUS", ""},
      {"amqp://broker", "", ""},
  };
  for (const auto& c : cases) {
    Config config;
    config.Url = c.url;
    config.Authentication = c.authentication;
    core::Error err = Validate(config);
    EXPECT_EQ(err ? err.Text() : "", c.want) << c.url << " " << c.authentication;
  }
}

TEST(AMQPValidateTest, AuthenticationTypes) {
  for (const char* valid : {"SASL", "AZURESB", "ANONYMOUS", ""}) EXPECT_TRUE(Valid(valid)) << valid;
  for (const char* invalid : {"PLAIN", "anonymous", " SASL"}) EXPECT_FALSE(Valid(invalid)) << invalid;
}

}  // namespace
}  // namespace qvamqp
