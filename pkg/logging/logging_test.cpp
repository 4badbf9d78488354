/*
 * Checks that Init and Update set a logger's level and service fields, and that a logger carried
 * by a context adds the ids of the current span. Each test hands its own logger to the code under
 * test and parses the written lines as JSON. Update takes no logger, so the first test calls it
 * after Init and expects the change on the logger that Init was given.
 */
#include "pkg/logging/logging.h"

#include <gtest/gtest.h>

#include <vector>

#include "libs/core/span.h"

namespace nav::logging {
namespace {

struct Captured {
  Captured() {
    // The callback keeps `this`, so the object must stay where it was constructed. emplace_back
    // copies the view into a string that outlives the call.
    logger.SetOutput([this](std::string_view line) { lines.emplace_back(line); });
  }
  structlog::Logger logger;
  std::vector<std::string> lines;
};

TEST(LoggingTest, InitWithIdentityConfiguresAndAnnounces) {
  Captured captured;
  Config config{"navigation", "qel", "fip", "1.2.3", structlog::Level::kWarning, true};
  structlog::Entry service = Init(config, captured.logger);

  ASSERT_EQ(captured.lines.size(), 0u) << "the announcement is at info, below warning";
  service.Warn("w");
  auto json = nlohmann::json::parse(captured.lines.at(0));
  EXPECT_EQ(json["service"], "navigation");
  EXPECT_EQ(json["team"], "qel");
  EXPECT_EQ(json["env"], "fip");
  EXPECT_EQ(json["version"], "1.2.3");

  Update(config);
  EXPECT_EQ(captured.lines.size(), 1u) << "an unchanged level writes nothing";
  config.Level = structlog::Level::kDebug;
  Update(config);
  EXPECT_EQ(captured.logger.GetLevel(), structlog::Level::kDebug);
}

TEST(LoggingTest, InitWithoutTeamLeavesLoggerAlone) {
  Captured captured;
  // The config below asks for kTrace, so a level still at kError shows that Init did not apply it.
  captured.logger.SetLevel(structlog::Level::kError);
  Config config{"navigation", "", "", "", structlog::Level::kTrace, false};
  structlog::Entry plain = Init(config, captured.logger);
  EXPECT_EQ(captured.logger.GetLevel(), structlog::Level::kError);
  EXPECT_TRUE(plain.Data().empty());
}

class FixedSpan : public core::SpanHandle {
 public:
  core::SpanIds Ids() const override {
    core::SpanIds ids;
    // One byte at the end of the trace id and one at the start of the span id make byte order and
    // zero padding visible: 15 zero bytes become 30 zeros before "ab".
    ids.trace_id[15] = 0xab;
    ids.span_id[0] = 0x01;
    return ids;
  }
};

TEST(LoggingTest, ContextLoggerCarriesTraceFields) {
  Captured captured;
  core::Context ctx = ContextWithLogger(core::Context::Background(), structlog::Entry(&captured.logger).With("hal", "ccu"));
  ContextLogger(ctx).Info("no span");
  std::shared_ptr<core::SpanHandle> span = std::make_shared<FixedSpan>();
  ContextLogger(ctx.WithValue(core::kCurrentSpanKey, span)).Info("with span");

  auto plain = nlohmann::json::parse(captured.lines.at(0));
  EXPECT_EQ(plain["hal"], "ccu");
  EXPECT_FALSE(plain.contains("trace_id"));
  auto traced = nlohmann::json::parse(captured.lines.at(1));
  EXPECT_EQ(traced["trace_id"], "000000000000000000000000000000ab");
  EXPECT_EQ(traced["span_id"], "0100000000000000");
}

}  // namespace
}  // namespace nav::logging
