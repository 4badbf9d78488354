/*
 * Checks the scrape endpoint over a real HTTP connection, with the routes assembled as the service
 * does it. The body is judged by a small line-by-line format checker, and a second test feeds that
 * checker broken text, so that an empty verdict from it means something.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "internal/api/routes.h"
#include "libs/async/testing/client.h"
#include "libs/async/testing/serving_server.h"
#include "pkg/metrics/prometheus/prometheus.h"

namespace nav::api {
namespace {

// Checks text against the rules of the Prometheus text exposition format: every line is a HELP or
// TYPE comment, another comment, or a sample "name{label="value",...} number"; each metric family
// has at most one TYPE line, before its samples, with a known type.
std::string FormatViolation(const std::string& text) {
  // The patterns are static so that they are compiled once and not on each call.
  static const std::regex kHelp(R"(# HELP [a-zA-Z_:][a-zA-Z0-9_:]* .*)");
  static const std::regex kType(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped))");
  static const std::regex kSample(
      R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{([a-zA-Z_][a-zA-Z0-9_]*="([^"\\\n]|\\[\\"n])*",?)*\})? (-?[0-9.eE+-]+|NaN|\+Inf|-Inf)( -?[0-9]+)?)");
  // Families whose TYPE line has been seen so far. Because it fills up during the pass, a sample
  // placed ahead of its TYPE is noticed.
  std::set<std::string> typed;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::smatch match;
    if (line.empty() || std::regex_match(line, kHelp)) continue;
    if (std::regex_match(line, match, kType)) {
      // The insertion fails if the name is already there, which reveals a repeated TYPE line.
      if (!typed.insert(match[1]).second) return "line " + std::to_string(number) + ": second TYPE";
      continue;
    }
    if (std::regex_match(line, match, kSample)) {
      std::string name = match[1];
      bool known = typed.contains(name);
      // Samples may carry a suffix that their TYPE line lacks. With "# TYPE a counter", the sample
      // "a_total" loses its six-character suffix, and the remaining "a" is found in `typed`.
      for (const char* suffix : {"_total", "_sum", "_count", "_bucket"}) {
        if (name.ends_with(suffix) && typed.contains(name.substr(0, name.size() - std::string(suffix).size()))) known = true;
      }
      if (!known) return "line " + std::to_string(number) + ": sample before its TYPE: " + line;
      continue;
    }
    return "line " + std::to_string(number) + ": not in the format: " + line;
  }
  // std::getline does not tell whether the last line was terminated, so the raw text is checked
  // here.
  if (!text.empty() && text.back() != '\n') return "no line end at the end";
  return {};
}

TEST(MetricsEndpointTest, ServesTheRegistryInTheTextFormat) {
  // Incremented first so that the registry has samples to show. Each call returns an error value,
  // which is false on success.
  ASSERT_FALSE(metrics::prometheus::SenderHandledTotal().Inc({"AMQPGNSS_Sender", "send", "ok"}));
  ASSERT_FALSE(metrics::prometheus::SenderAMQPHandledTotal().Inc({"AMQPGNSS_Sender", "onrsu", "send", "nok"}));

  // No handlers and no diagnostics are asked for: the metrics route has to exist regardless.
  auto [router, err] = AddRoutes(std::make_shared<qvhealth::Router>("navigation"), {}, false);
  ASSERT_FALSE(err);
  async::testing::ServingServer server(router->Handler());
  ASSERT_FALSE(server.ListenError());

  auto response = async::testing::Do(server.Port(), "GET", "/metrics");
  ASSERT_TRUE(response.ok()) << response.error().Text();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->header.Get("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(FormatViolation(response->body), "");
  EXPECT_NE(response->body.find("# HELP sender_handled_total The total number of handled messages"), std::string::npos);
  // The labels appear in alphabetical order, not in the order passed to Inc. The value 1 holds
  // only while nothing else in this test process increments the same label set.
  EXPECT_NE(response->body.find(R"(sender_handled_total{operation="send",sender="AMQPGNSS_Sender",status="ok"} 1)"),
            std::string::npos)
      << response->body;

  // The path is registered for GET alone, so the router refuses POST.
  auto post = async::testing::Do(server.Port(), "POST", "/metrics");
  ASSERT_TRUE(post.ok());
  EXPECT_EQ(post->status, 405);

  EXPECT_FALSE(server.Shutdown());
}

TEST(MetricsEndpointTest, FormatCheckerRejectsBrokenText) {
  // The three broken texts are a sample without a TYPE, an unclosed label list and a repeated
  // TYPE. The last text is valid and guards against a checker that rejects everything.
  EXPECT_NE(FormatViolation("sample_without_type 1\n"), "");
  EXPECT_NE(FormatViolation("# TYPE a counter\na{x=\"1\" 2\n"), "");
  EXPECT_NE(FormatViolation("# TYPE a counter\n# TYPE a counter\n"), "");
  EXPECT_EQ(FormatViolation("# TYPE a counter\na_total{x=\"1\"} 2\n"), "");
}

}  // namespace
}  // namespace nav::api
