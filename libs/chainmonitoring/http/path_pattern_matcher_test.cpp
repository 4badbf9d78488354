/*
 * Checks which path patterns a matcher accepts and in what form it keeps them, which kept pattern
 * a request path resolves to, and how a pattern is reduced to a plain name. GetMatch answers from
 * the patterns added before it, so its test first fills a matcher through AddPattern and then
 * looks up a table of paths.
 */
#include "libs/chainmonitoring/http/path_pattern_matcher.h"

#include <gtest/gtest.h>

namespace chainmonitoring::http {
namespace {

TEST(PathPatternMatcherTest, AddPattern) {
  struct Case {
    std::string pattern;
    std::string error;
  } cases[] = {
      {"", "cannot add empty path pattern"},
      {"v1/x", "cannot add invalid path pattern"},
      {"/", "cannot add invalid path pattern"},
      {"/v1//x", "cannot add invalid path pattern"},
      {"/a-b", "cannot add invalid path pattern"},
      {"/v1/{id", "cannot add invalid path pattern"},
      {"/v1/statedetermination", ""},
      {"/v1/", ""},
      {"/v1/{id}/x", ""},
      {"/v1/:id", ""},
  };
  PathPatternMatcher matcher;
  for (const auto& c : cases) {
    core::Error err = matcher.AddPattern(c.pattern);
    EXPECT_EQ(err ? err.Text() : "", c.error) << "'" << c.pattern << "'";
  }
  // All cases share one matcher, so this list also shows that the six refused patterns left
  // nothing behind.
  EXPECT_EQ(matcher.Patterns(), (std::vector<std::string>{"/v1/", "/v1/:id", "/v1/:id/x", "/v1/statedetermination"}))
      << "braced segments are kept in colon form, sorted, once";
}

TEST(PathPatternMatcherTest, GetMatch) {
  PathPatternMatcher matcher;
  for (const char* p : {"/v1/statedetermination", "/v1/{id}", "/cc/v1/position"}) {
    ASSERT_FALSE(matcher.AddPattern(p)) << p;
  }
  // A trailing slash adds an empty segment: it fills the parameter in /v1/:id, but makes
  // /cc/v1/position/ one segment too long for its pattern.
  struct Case {
    std::string path;
    std::string match;  // empty: no match
  } cases[] = {
      {"/v1/statedetermination", "/v1/statedetermination"},  // the higher pattern is tried first
      {"/v1/42", "/v1/:id"},
      {"/cc/v1/position", "/cc/v1/position"},
      {"/v1/", "/v1/:id"},  // a parameter takes any one segment, the empty one too
      {"/cc/v1/position/", ""},
      {"/v1", ""},
      {"/v1/statedetermination/x", ""},
      {"/cc/v1/positions", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto match = matcher.GetMatch(c.path);
    if (c.match.empty()) {
      // ASSERT ends the test here, since the next line reads an error that a successful match
      // would not hold.
      ASSERT_FALSE(match.ok()) << c.path;
      EXPECT_EQ(match.error().Text(), "path \"" + c.path + "\" cannot be matched to a pattern");
    } else {
      ASSERT_TRUE(match.ok()) << c.path;
      EXPECT_EQ(*match, c.match) << c.path;
    }
  }
}

TEST(PathPatternMatcherTest, CleanPattern) {
  EXPECT_EQ(CleanPattern("/v1/statedetermination"), "v1_statedetermination");
  EXPECT_EQ(CleanPattern("/cc/v1/position/"), "cc_v1_position");
  EXPECT_EQ(CleanPattern("/v1/:id"), "v1_id");
  // Underscores at either end go together with the slashes.
  EXPECT_EQ(CleanPattern("/__a__/"), "a");
  EXPECT_EQ(CleanPattern("/"), "");
}

}  // namespace
}  // namespace chainmonitoring::http
