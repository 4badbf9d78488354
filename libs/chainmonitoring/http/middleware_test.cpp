#include "libs/chainmonitoring/http/middleware.h"

#include <gtest/gtest.h>

#include "libs/chainmonitoring/chainmonitoring.h"

namespace chainmonitoring::http {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(MiddlewareTest, TitleMustBeValid) {
  for (const char* title : {"", "From RS", "FromRS/DIO2"}) {
    auto middleware = NewMiddleware(title);
    ASSERT_FALSE(middleware.ok()) << title;
    EXPECT_TRUE(middleware.error().Is(ErrInvalidTitleName));
    EXPECT_EQ(middleware.error().Text(), "invalid title name, contains spaces or special characters");
  }
  EXPECT_TRUE(NewMiddleware("FromRS_DIO2").ok());
}

TEST(MiddlewareTest, RecordsIntoTheHistogramOfPatternMethodAndStatusGroup) {
  auto middleware = *NewMiddleware("MwTest_DIO2");
  ASSERT_FALSE(middleware->ObservePath("/v1/statedetermination"));
  ASSERT_FALSE(middleware->ObservePath("/v1/items/{id}"));
  EXPECT_TRUE(middleware->ObservePath("bad"));

  struct Case {
    RequestRecord request;
    std::string histogram;  // empty: nothing recorded
    double value;
  } cases[] = {
      {{"PUT", "/v1/statedetermination", 204, microseconds(12'700)}, "MwTest_DIO2_v1_statedetermination_PUT_2xx", 12},
      {{"POST", "/v1/statedetermination", 400, milliseconds(3)}, "MwTest_DIO2_v1_statedetermination_POST_4xx", 3},
      {{"GET", "/v1/items/42", 503, milliseconds(0)}, "MwTest_DIO2_v1_items_id_GET_5xx", 0},
      {{"GET", "/v1/items/42", 101, milliseconds(1)}, "MwTest_DIO2_v1_items_id_GET_1xx", 1},
      {{"PUT", "/v1/other", 200, milliseconds(5)}, "", 0},
  };
  for (const auto& c : cases) {
    middleware->Record(c.request);
    if (c.histogram.empty()) continue;
    auto histogram = Histogram(c.histogram);
    ASSERT_NE(histogram, nullptr);
    EXPECT_EQ(histogram->GetValues(), std::vector<double>{c.value}) << c.histogram;
    EXPECT_EQ(histogram->GetUnit(), Unit::kMillisecond);
  }
  size_t histograms = 0;
  DefaultStore().ForEachMetric([&](const std::string&, Metric& metric) {
    if (metric.Title().rfind("MwTest_DIO2", 0) == 0) ++histograms;
  });
  EXPECT_EQ(histograms, 4u) << "the unmatched path made no metric";
}

}  // namespace
}  // namespace chainmonitoring::http
