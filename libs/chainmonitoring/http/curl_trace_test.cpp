#include "libs/chainmonitoring/http/curl_trace.h"

#include <gtest/gtest.h>

#include "libs/async/testing/serving_server.h"
#include "libs/chainmonitoring/chainmonitoring.h"

namespace chainmonitoring::http {
namespace {

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// An HTTP server on loopback that answers with the status named by the path ("/204").
class StatusServer {
 public:
  StatusServer()
      : server_([](async::ResponseWriter& w, const async::Request& r) { w.WriteHeader(std::stoi(r.Path().substr(1))); }) {
    EXPECT_FALSE(server_.ListenError());
  }
  ~StatusServer() { EXPECT_FALSE(server_.Shutdown()); }
  std::string URL(int status) const { return "http://127.0.0.1:" + std::to_string(server_.Port()) + "/" + std::to_string(status); }

 private:
  async::testing::ServingServer server_;
};

// One call through `curl` timed by a trace titled `title`; the result of End.
core::Error TracedCall(CURL* curl, const std::string& url, const std::string& title) {
  auto traced = WithClientTrace(core::Context::Background(), title);
  if (!traced) return traced.error();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
  core::TimePoint start = core::SystemClock().Now();
  CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) return core::New(curl_easy_strerror(code));
  RecordCurlTimings(*ClientTraceFromContext(traced->ctx), curl, start);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return traced->trace->End(static_cast<int>(status));
}

TEST(CurlTraceTest, NewAndReusedConnectionsAreTimed) {
  StatusServer server;
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  ASSERT_FALSE(TracedCall(curl, server.URL(204), "CurlTest"));
  long new_connections = -1;
  ASSERT_FALSE(TracedCall(curl, server.URL(200), "CurlTest"));
  curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &new_connections);
  EXPECT_EQ(new_connections, 0) << "the second call reused the connection";
  ASSERT_FALSE(TracedCall(curl, server.URL(500), "CurlTest"));
  EXPECT_EQ(TracedCall(curl, server.URL(302), "CurlTest").Text(), "not interested in response code 302");
  curl_easy_cleanup(curl);

  EXPECT_EQ(Histogram("CurlTest_2xx")->GetCount(), 2u);
  EXPECT_EQ(Histogram("CurlTest_5xx")->GetCount(), 1u);
  for (double ms : Histogram("CurlTest_2xx")->GetValues()) {
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 5000);
  }
  bool recorded_3xx = false;
  DefaultStore().ForEachMetric([&](const std::string&, Metric& m) { recorded_3xx |= m.Title() == "CurlTest_3xx"; });
  EXPECT_FALSE(recorded_3xx);
}

}  // namespace
}  // namespace chainmonitoring::http
