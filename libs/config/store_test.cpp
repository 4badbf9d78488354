/*
 * Checks layer merging, key paths and YAML parsing. The merge and path tests write their inputs
 * and expected trees as YAML and compare whole trees with operator==. The merge and rejection
 * cases sit in tables whose name is printed on failure, so a new case is one more row. MustParse
 * turns a parse error into a test failure, which is why texts that have to be rejected go to
 * ParseYAML directly.
 */
#include "libs/config/store.h"

#include <gtest/gtest.h>

#include "libs/config/testing/must_parse.h"
#include "libs/config/yaml.h"

namespace cfgstore {
namespace {

using testing::MustParse;

TEST(StoreTest, LayersMergeMapsKeyByKeyAndReplaceEverythingElse) {
  struct Case {
    const char* name;
    const char* base;
    const char* layer;
    const char* want;
  };
  const Case cases[] = {
      {"nested maps merge", "a: {b: 1, c: 2}", "a: {c: 3, d: 4}", "a: {b: 1, c: 3, d: 4}"},
      {"scalar replaces map", "a: {b: 1}", "a: x", "a: x"},
      {"map replaces scalar", "a: x", "a: {b: 1}", "a: {b: 1}"},
      {"list replaces list", "a: [1, 2, 3]", "a: [4]", "a: [4]"},
      {"null replaces value", "a: {b: 1}", "a: ~", "a: ~"},
      {"empty layer keeps all", "a: {b: 1}", "", "a: {b: 1}"},
  };
  for (const Case& c : cases) {
    Store store;
    store.Merge(MustParse(c.base));
    store.Merge(MustParse(c.layer));
    EXPECT_EQ(store.Root(), MustParse(c.want)) << c.name;
  }
}

TEST(StoreTest, SetNestsTheKeyPathAndGetFollowsIt) {
  Store store;
  store.Merge(MustParse("streams: {gnss: {rest: {interval: 1s, enabled: true}}}"));
  store.Set("streams.gnss.rest.interval", Value::Scalar("3s"));
  store.Set("hosts.it", Value::Scalar("it.local"));
  // An empty path must leave no trace: the expected tree below has no "ignored".
  store.Set("", Value::Scalar("ignored"));

  EXPECT_EQ(store.Root(), MustParse("{streams: {gnss: {rest: {interval: 3s, enabled: true}}}, hosts: {it: it.local}}"));
  // ASSERT rather than EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(store.Get("streams.gnss.rest.enabled"), nullptr);
  EXPECT_EQ(store.Get("streams.gnss.rest.enabled")->Text(), "true");
  EXPECT_EQ(store.Get("STREAMS.Gnss.rest.interval")->Text(), "3s");
  EXPECT_EQ(store.Get("streams.gnss.amqp"), nullptr);
  // The path runs on past the scalar "3s", which has no children.
  EXPECT_EQ(store.Get("streams.gnss.rest.interval.deeper"), nullptr);
}

TEST(YAMLTest, KeepsScalarTextAndExpandsAliases) {
  Value v = MustParse(R"(
shared: &cb {timeout: 30s, closed_maxerrors: 1}
port: 5011
text: "quoted"
missing:
one: {circuitbreaker: *cb}
)");
  EXPECT_EQ(v.Find("port")->Text(), "5011");
  EXPECT_EQ(v.Find("text")->Text(), "quoted");
  EXPECT_TRUE(v.Find("missing")->IsNull());
  EXPECT_EQ(*v.Find("one")->Find("circuitbreaker"), *v.Find("shared"));
}

TEST(YAMLTest, RejectsWhatIsNoConfiguration) {
  struct Case {
    const char* name;
    std::string text;
    const char* error_part;
  };
  std::string deep;
  // The first of these 70 maps is converted at depth 1, so the 65th is the first one over the
  // limit.
  for (int i = 0; i < 70; ++i) deep += "{a: ";
  deep += "1";
  for (int i = 0; i < 70; ++i) deep += "}";
  // Each level lists the one before ten times. Expanded, a counts 11 values, b 111, c 1111 and d
  // 11111, so the running total passes 10000 inside d although the text has only five lines.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char level = 'b'; level <= 'e'; ++level) {
    std::string prev(1, static_cast<char>(level - 1));
    bomb += std::string(1, level) + ": &" + std::string(1, level) + " [*" + prev + ", *" + prev + ", *" + prev +
            ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev +
            "]\n";
  }
  // The self reference adds one value per level, so it meets the depth limit long before the value
  // limit.
  const Case cases[] = {
      {"syntax", "a: [1, 2", "yaml-cpp"},
      {"top level list", "- a\n- b\n", "top level must be a map"},
      {"top level scalar", "just text", "top level must be a map"},
      {"map key", "? [a, b]\n: 1\n", "map key must be a scalar"},
      {"too deep", "x: " + deep, "nesting deeper than 64 levels"},
      {"alias bomb", bomb, "more than 10000 values"},
      {"self reference", "a: &a [*a]\n", "nesting deeper than 64 levels"},
  };
  for (const Case& c : cases) {
    core::Result<Value> parsed = ParseYAML(c.text);
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_NE(parsed.error().Text().find(c.error_part), std::string::npos) << c.name << ": " << parsed.error().Text();
  }
}

TEST(YAMLTest, EmptyDocumentIsAnEmptyMap) {
  EXPECT_EQ(MustParse(""), Value::FromMap());
  EXPECT_EQ(MustParse("# only a comment\n"), Value::FromMap());
}

}  // namespace
}  // namespace cfgstore
