#include "libs/chainmonitoring/http/asyncserver/measure.h"

#include <gtest/gtest.h>

#include "libs/async/testing/client.h"
#include "libs/async/testing/serving_server.h"
#include "libs/chainmonitoring/chainmonitoring.h"

namespace chainmonitoring::http::asyncserver {
namespace {

using std::chrono::milliseconds;

TEST(MeasureTest, RequestsOnLoopbackAreRecordedUnderTheirRoute) {
  core::FakeClock clock;
  auto middleware = *NewMiddleware("FromRS_DIO2");
  ASSERT_FALSE(middleware->ObservePath("/v1/statedetermination"));
  async::HandlerFunc handler = async::Chain({Measure(middleware, clock)}, [&](async::ResponseWriter& w, const async::Request&) {
    clock.Advance(milliseconds(12));
    w.WriteHeader(204);
  });
  async::testing::ServingServer server(handler);
  ASSERT_FALSE(server.ListenError());

  auto answer = async::testing::Do(server.Port(), "PUT", "/v1/statedetermination?x=1", "{}");
  ASSERT_TRUE(answer.ok()) << answer.error().Text();
  EXPECT_EQ(answer->status, 204);
  ASSERT_TRUE(async::testing::Do(server.Port(), "GET", "/livez").ok());

  EXPECT_FALSE(server.Shutdown());

  auto histogram = Histogram("FromRS_DIO2_v1_statedetermination_PUT_2xx");
  EXPECT_EQ(histogram->GetValues(), std::vector<double>{12});
  size_t metrics = 0;
  DefaultStore().ForEachMetric([&](const std::string&, Metric&) { ++metrics; });
  EXPECT_EQ(metrics, 1u) << "the path without an observed pattern is not measured";
}

}  // namespace
}  // namespace chainmonitoring::http::asyncserver
