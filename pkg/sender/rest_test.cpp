/*
 * Runs REST handlers through an event sender against a local recording server, and checks both the
 * returned error and the requests that arrived. The cases cover the order of option checks, the
 * limits of the accepted statuses, several payloads for one state, payloads that cannot be encoded
 * and an endpoint that cannot be reached. Error texts are compared in full where the mark and its
 * cause are both fixed, otherwise by the kind of error.
 */
#include "pkg/sender/rest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "libs/async/testing/recording_server.h"
#include "pkg/sender/errors.h"
#include "pkg/sender/sender.h"

namespace nav::sender {
namespace {

using namespace std::chrono_literals;

// A loopback endpoint answering with the given statuses in turn, then 204.
class Endpoint : public async::testing::RecordingServer {
 public:
  explicit Endpoint(std::deque<int> statuses) : RecordingServer(std::move(statuses), 204) {}
  std::string URL() const { return RecordingServer::URL("/v1/statedetermination"); }
  std::vector<std::string> Bodies() const {
    std::vector<std::string> bodies;
    // Keeps the order in which the server lists its requests, which the test with two payloads
    // relies on.
    for (const auto& request : Requests()) bodies.push_back(request.body);
    return bodies;
  }
};

struct Document {
  int value;
};
// Found by the JSON library through the argument's namespace. It gives Document an ordered JSON
// form, so NewRESTHandler accepts it without a conversion function.
void to_json(nlohmann::ordered_json& j, const Document& d) { j = nlohmann::ordered_json{{"value", d.value}}; }

TEST(RESTOptionsTest, ValidationInOrder) {
  circuitbreaker::Options breaker = circuitbreaker::DefaultOptions();
  auto client = std::make_shared<itclient::HTTPClient>(1s);
  struct Case {
    RESTOptions options;
    const char* error;
  };
  // Each failing case breaks a single option and leaves the others valid, so the text shows which
  // check refused it; the last case shows that POST passes as well as PUT.
  const std::vector<Case> cases = {
      {{nullptr, client, "http://x/", "PUT"}, "circuit breaker options cannot be nil"},
      {{&breaker, nullptr, "http://x/", "PUT"}, "client cannot be nil"},
      {{&breaker, client, std::nullopt, "PUT"}, "url cannot be nil"},
      {{&breaker, client, "http://x/", "GET"}, "method is GET but should be either PUT or POST"},
      {{&breaker, client, "http://x/", "POST"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.options.Validate().Text(), c.error);
  // The null pointer has to be caught before the options are read, so this goes through
  // NewRESTHandler and not through Validate.
  EXPECT_EQ(NewRESTHandler<Document>("IT", nullptr).error().Text(), "REST options cannot be nil");
}

TEST(RESTHandlerTest, StatusRules) {
  circuitbreaker::Options never_open{30s, 0s, 1, 100};
  struct Case {
    int status;
    const char* error;
  };
  // 399 and 400 lie on either side of the limit. In the expected texts the first line is the
  // ErrSend mark and the second its cause.
  const std::vector<Case> cases = {{200, ""}, {204, ""}, {302, ""}, {399, ""},
                                   {400, "error while sending\n400 HTTP status code received"},
                                   {404, "error while sending\n404 HTTP status code received"},
                                   {500, "error while sending\n500 HTTP status code received"}};
  for (const Case& c : cases) {
    // A new endpoint for each case, so that exactly one request is expected every time.
    Endpoint endpoint({c.status});
    RESTOptions options{&never_open, std::make_shared<itclient::HTTPClient>(1s), endpoint.URL(), "PUT"};
    auto sender = *NewEventSender<Document>({*NewRESTHandler<Document>("IT Test", &options)});
    // The status doubles as the document's value, which ties each recorded body to its case:
    // status 404 must arrive as {"value":404}.
    core::Error err = sender->SendNow(core::Context::Background(), Document{c.status});
    EXPECT_EQ(err.Text(), c.error) << c.status;
    const auto requests = endpoint.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "{\"value\":" + std::to_string(c.status) + "}");
    EXPECT_EQ(requests[0].content_type, "application/json");
  }
}

TEST(RESTHandlerTest, EveryPayloadIsSentAndOnlyFailuresAreReported) {
  // The first request gets 500 and the second 204, so a loop that stopped at the first failure
  // would leave one body missing below.
  Endpoint endpoint({500, 204});
  circuitbreaker::Options breaker = circuitbreaker::DefaultOptions();
  RESTOptions options{&breaker, std::make_shared<itclient::HTTPClient>(1s), endpoint.URL(), "PUT"};
  // One state gives two documents: for n = 1 they carry antenna 1 and antenna 2.
  auto handler = *NewRESTHandler<int>("IT GNSS", &options, [](const int& n) {
    return Payloads{{{"antenna", n}}, {{"antenna", n + 1}}};
  });
  core::Error err = (*NewEventSender<int>({handler}))->SendNow(core::Context::Background(), 1);
  EXPECT_EQ(err.Text(), "error while sending\n500 HTTP status code received");
  EXPECT_EQ(endpoint.Bodies(), (std::vector<std::string>{"{\"antenna\":1}", "{\"antenna\":2}"}));
}

TEST(RESTHandlerTest, UnencodablePayloadFailsWithoutARequest) {
  Endpoint endpoint({});
  circuitbreaker::Options breaker = circuitbreaker::DefaultOptions();
  RESTOptions options{&breaker, std::make_shared<itclient::HTTPClient>(1s), endpoint.URL(), "PUT"};
  auto handler = *NewRESTHandler<int>("IT Broken", &options, [](const int&) {
    // JSON can carry neither text that is not UTF-8 nor a value that is not a number.
    return Payloads{{{"text", std::string("\xff\xfe")}}, {{"value", std::nan("")}}};
  });
  core::Error err = (*NewEventSender<int>({handler}))->SendNow(core::Context::Background(), 1);
  EXPECT_TRUE(err.Is(ErrSend));
  EXPECT_NE(err.Text().find("cannot encode payload as JSON"), std::string::npos) << err.Text();
  // Both payloads must have failed before the client was used, since either one would have left a
  // request here.
  EXPECT_TRUE(endpoint.Requests().empty());
}

TEST(RESTHandlerTest, UnreachableEndpointIsASendError) {
  circuitbreaker::Options breaker = circuitbreaker::DefaultOptions();
  // The test counts on nothing listening on this loopback port, so the client returns an error and
  // no status is ever looked at.
  RESTOptions options{&breaker, std::make_shared<itclient::HTTPClient>(1s), "http://127.0.0.1:1/v1/gnssdata", "PUT"};
  // An int has a JSON form of its own, so no conversion function is needed.
  core::Error err = (*NewEventSender<int>({*NewRESTHandler<int>("IT Down", &options)}))->SendNow(core::Context::Background(), 1);
  // A transport error gets the same mark as a refused status, so callers can test for one kind of
  // error in both cases.
  EXPECT_TRUE(err.Is(ErrSend));
}

}  // namespace
}  // namespace nav::sender
