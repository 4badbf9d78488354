#include "libs/config/record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "libs/config/testing/must_parse.h"
#include "libs/config/yaml.h"

namespace cfgstore {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

enum class Color { kRed, kBlue };

struct Breaker {
  core::Duration Timeout{};
  uint32_t MaxErrors = 0;
};

struct Link {
  bool Enabled = false;
  std::string Address;
};

struct Endpoint : Link {
  int Port = 0;
  std::string Secret;
  Color Tint = Color::kRed;
  Breaker CircuitBreaker;
};

}  // namespace

template <>
struct Text<Color> {
  static core::Error Parse(std::string_view text, Color& out) {
    if (text == "red") {
      out = Color::kRed;
    } else if (text == "blue") {
      out = Color::kBlue;
    } else {
      return core::New("not a color: " + Quote(text));
    }
    return {};
  }
  static std::string Format(Color c) { return c == Color::kRed ? "red" : "blue"; }
};

template <>
struct Fields<Breaker> {
  template <typename V>
  static void Visit(V& v, Breaker& r) {
    v.Field("Timeout", "timeout", r.Timeout);
    v.Field("MaxErrors", "max_errors", r.MaxErrors);
  }
};

template <>
struct Fields<Link> {
  template <typename V>
  static void Visit(V& v, Link& r) {
    v.Field("Enabled", "enabled", r.Enabled);
    v.Field("Address", "address", r.Address, Show::kURL);
  }
};

template <>
struct Fields<Endpoint> {
  template <typename V>
  static void Visit(V& v, Endpoint& r) {
    v.Inline(static_cast<Link&>(r));
    v.Field("Port", "port", r.Port);
    v.Field("Secret", "secret", r.Secret, Show::kHidden);
    v.Field("Tint", "tint", r.Tint);
    v.Field("CircuitBreaker", "circuitbreaker", r.CircuitBreaker);
  }
};

namespace {

using testing::MustParse;

TEST(DecodeTest, FillsFieldsByKeyAndLeavesAbsentOnesAlone) {
  Endpoint e;
  e.Port = 1;
  e.CircuitBreaker.MaxErrors = 7;
  core::Error err = Decode(MustParse(R"(
enabled: "true"
address: amqp://u:p@h
secret: s
tint: blue
Port: 5011
unknown: {ignored: 1}
circuitbreaker: {timeout: 1m30s, max_errors: ~}
)"),
                           e);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(e.Enabled);
  EXPECT_EQ(e.Address, "amqp://u:p@h");
  EXPECT_EQ(e.Secret, "s");
  EXPECT_EQ(e.Tint, Color::kBlue);
  EXPECT_EQ(e.Port, 5011);
  EXPECT_EQ(e.CircuitBreaker.Timeout, seconds(90));
  EXPECT_EQ(e.CircuitBreaker.MaxErrors, 7u);
}

TEST(DecodeTest, ConvertsTextsOrNamesTheKeyThatFailed) {
  struct Case {
    const char* yaml;
    const char* error;  // empty when the text converts
  };
  const Case cases[] = {
      {"enabled: True", ""},
      {"enabled: 0", ""},
      {"enabled: ''", ""},
      {"enabled: yes", R"(decoding "enabled": strconv.ParseBool: parsing "yes": invalid syntax)"},
      {"port: -12", ""},
      {"port: '+12'", ""},
      {"port: ''", ""},
      {"port: 12abc", R"(decoding "port": strconv.ParseInt: parsing "12abc": invalid syntax)"},
      {"port: 1.5", R"(decoding "port": strconv.ParseInt: parsing "1.5": invalid syntax)"},
      {"port: 99999999999", R"(decoding "port": strconv.ParseInt: parsing "99999999999": value out of range)"},
      {"circuitbreaker: {max_errors: 4294967295}", ""},
      {"circuitbreaker: {max_errors: 4294967296}",
       R"(decoding "circuitbreaker.max_errors": strconv.ParseUint: parsing "4294967296": value out of range)"},
      {"circuitbreaker: {max_errors: -1}",
       R"(decoding "circuitbreaker.max_errors": strconv.ParseUint: parsing "-1": invalid syntax)"},
      {"circuitbreaker: {timeout: 0}", ""},
      {"circuitbreaker: {timeout: 500ms}", ""},
      {"circuitbreaker: {timeout: abc}", R"(decoding "circuitbreaker.timeout": time: invalid duration "abc")"},
      {"circuitbreaker: {timeout: 30}", R"(decoding "circuitbreaker.timeout": time: missing unit in duration "30")"},
      {"circuitbreaker: {timeout: ''}", R"(decoding "circuitbreaker.timeout": time: invalid duration "")"},
      {"tint: green", R"(decoding "tint": not a color: "green")"},
      {"circuitbreaker: off", R"(decoding "circuitbreaker": expected a map, got a scalar)"},
      {"port: [1]", R"(decoding "port": expected a single value, got a list)"},
  };
  for (const Case& c : cases) {
    Endpoint e;
    core::Error err = Decode(MustParse(c.yaml), e);
    EXPECT_EQ(err ? err.Text() : "", c.error) << c.yaml;
  }
}

TEST(DecodeTest, CollectsEveryFailureAndKeepsTheCause) {
  Endpoint e;
  e.Port = 3;
  core::Error err = Decode(MustParse("port: x\ncircuitbreaker: {timeout: abc}\n"), e);
  EXPECT_EQ(err.Text(),
            "decoding \"port\": strconv.ParseInt: parsing \"x\": invalid syntax\n"
            "decoding \"circuitbreaker.timeout\": time: invalid duration \"abc\"");
  EXPECT_EQ(e.Port, 3);

  ASSERT_EQ(err.Causes().size(), 2u);
  ASSERT_EQ(err.Causes()[1].Causes().size(), 1u);
  EXPECT_EQ(err.Causes()[1].Causes()[0].Text(), "time: invalid duration \"abc\"");
}

TEST(EncodeTest, RoundTripsThroughTheStoreForm) {
  Endpoint e;
  e.Enabled = true;
  e.Address = "ccu.local:8006";
  e.Port = -4;
  e.Secret = "s";
  e.Tint = Color::kBlue;
  e.CircuitBreaker = {milliseconds(1500), 5};

  Value tree = Encode(e);
  EXPECT_EQ(tree, MustParse(R"(
enabled: "true"
address: ccu.local:8006
port: "-4"
secret: s
tint: blue
circuitbreaker: {timeout: 1.5s, max_errors: "5"}
)"));
  Endpoint back;
  ASSERT_FALSE(Decode(tree, back));
  EXPECT_EQ(Render(back), Render(e));
  EXPECT_EQ(back.Secret, "s");
}

TEST(RenderTest, UsesFieldNamesInOrderAndHidesSecrets) {
  Endpoint e;
  e.Address = "amqps://user:pa55@broker:5671";
  e.Port = 5011;
  e.Secret = "s3cr3t";
  e.CircuitBreaker.Timeout = seconds(30);
  EXPECT_EQ(Render(e).dump(),
            R"({"Enabled":false,"Address":"amqps://user:xxxxx@broker:5671","Port":5011,"Tint":"red",)"
            R"("CircuitBreaker":{"Timeout":30000000000,"MaxErrors":0}})");
}

TEST(RedactURLTest, MasksOnlyThePassword) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", ""},
      {"ccu.local:8006", "ccu.local:8006"},
      {"amqp://broker:5672", "amqp://broker:5672"},
      {"amqp://user@broker:5672", "amqp://user@broker:5672"},
      {"amqp://user:secret@broker:5672/vhost", "amqp://user:xxxxx@broker:5672/vhost"},
      {"amqps://user:pa/ss@w0rd@broker", "amqps://user:xxxxx@broker"},
      {"user:secret@broker:5672", "user:xxxxx@broker:5672"},
      {"amqp://:secret@broker", "amqp://:xxxxx@broker"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactURL(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace cfgstore
