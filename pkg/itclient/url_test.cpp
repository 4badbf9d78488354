#include "pkg/itclient/url.h"

#include <gtest/gtest.h>

#include <vector>

namespace nav::itclient {
namespace {

TEST(GetTibcoURLTest, Cases) {
  struct Case {
    const char* address;
    const char* path;
    const char* url;  // null: an error
  };
  const std::vector<Case> cases = {
      {"it-endpoint.local", "/v1/gnssdata", "http://it-endpoint.local:8080/v1/gnssdata"},
      {"10.1.2.3", "v1/statedetermination", "http://10.1.2.3:8080/v1/statedetermination"},
      {"https://tibco.example:9443/api/", "/v1/gnssdata", "https://tibco.example:9443/api/v1/gnssdata"},
      {"http://tibco.example/api", "/v1/rollingstockspeedoverground",
       "http://tibco.example/api/v1/rollingstockspeedoverground"},
      {"http://tibco.example/a/b/", "../v1/gnssdata", "http://tibco.example/a/v1/gnssdata"},
      {"it-endpoint.local:8080", "/v1/gnssdata", nullptr},
      {"10.1.2.3:9000", "/v1/gnssdata", nullptr},
  };
  for (const Case& c : cases) {
    auto url = GetTibcoURL(c.address, c.path);
    if (!c.url) {
      EXPECT_FALSE(url.ok()) << c.address;
      continue;
    }
    ASSERT_TRUE(url.ok()) << c.address << ": " << url.error().Text();
    EXPECT_EQ(*url, c.url) << c.address;
  }
  EXPECT_EQ(GetTibcoURL("10.1.2.3:9000", "/x").error().Text(),
            "parse \"http://10.1.2.3:9000:8080\": invalid port \":9000:8080\" after host");
}

}  // namespace
}  // namespace nav::itclient
