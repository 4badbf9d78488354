// Reading DIO2 bodies: what decodes into which message, and what fails the whole body.
#include "internal/hal/dio2/message.h"

#include <gtest/gtest.h>

namespace nav::hal::dio2 {
namespace {

using namespace std::chrono_literals;

const std::chrono::system_clock::time_point kStateTime = std::chrono::sys_days{std::chrono::year{2024} / 11 / 12} + 9h + 5min + 3s + 70ms;

TEST(DecodeTest, Bodies) {
  struct Case {
    const char* name;
    std::string body;
    bool ok;
    std::vector<State> states;  // when ok
  };
  const State dio0{"DIO0", "DIO2-A", kStateTime, "1", "0"};
  const Case cases[] = {
      {"all keys", R"({"header":{"messageType":"StateDeterminations"},"StateDeterminations":[
          {"name":"DIO0","source":"DIO2-A","stateTime":"2024-11-12T09:05:03.070Z","validity":"1","value":"0"}]})",
       true, {dio0}},
      {"keys in any case, unknown keys ignored",
       R"({"HEADER":{},"statedeterminations":[{"NAME":"DIO0","Source":"DIO2-A","statetime":"2024-11-12T10:05:03.07+01:00",
          "VALIDITY":"1","vAlUe":"0","colour":"red"}],"extra":[1,2]})",
       true, {dio0}},
      {"a later key wins, whatever its case", R"({"StateDeterminations":[{"name":"DIO1","NAME":"DIO0"}]})", true,
       {{"DIO0", "", {}, "", ""}}},
      {"absent keys and null leave empty values", R"({"StateDeterminations":[{"name":null,"value":null},{}]})", true,
       {State{}, State{}}},
      {"no states", R"({"header":{"sequenceNumber":7}})", true, {}},
      {"null states", R"({"StateDeterminations":null})", true, {}},
      {"null body", "null", true, {}},
      {"only the first value is read", R"({"StateDeterminations":[{"name":"DIO2"}]} {"StateDeterminations":7})",
       true, {{"DIO2", "", {}, "", ""}}},
      {"a number instead of a text", R"({"StateDeterminations":[{"name":"DIO0","value":1}]})", false, {}},
      {"a boolean instead of a text", R"({"StateDeterminations":[{"validity":true}]})", false, {}},
      {"a bad time", R"({"StateDeterminations":[{"name":"DIO0","stateTime":"yesterday"}]})", false, {}},
      {"a time that is no text", R"({"StateDeterminations":[{"stateTime":1731402303}]})", false, {}},
      {"a bad header time", R"({"header":{"messageCreation":"2024-13-01T00:00:00Z"}})", false, {}},
      {"a sequence number that is a text", R"({"header":{"sequenceNumber":"7"}})", false, {}},
      {"a sequence number with a fraction", R"({"header":{"sequenceNumber":7.5}})", false, {}},
      {"states that are no list", R"({"StateDeterminations":{"name":"DIO0"}})", false, {}},
      {"a state that is no object", R"({"StateDeterminations":["DIO0"]})", false, {}},
      {"a list body", R"([{"name":"DIO0"}])", false, {}},
      {"an empty body", "", false, {}},
      {"broken JSON", R"({"StateDeterminations":[)", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = Decode(c.body);
    ASSERT_EQ(message.ok(), c.ok) << (message.ok() ? "decoded" : message.error().Text());
    if (c.ok) {
      EXPECT_EQ(message->Body, c.states);
    }
  }
}

TEST(DecodeTest, Header) {
  auto message = Decode(R"({"header":{"messageCreation":"2024-11-12T09:05:03.070Z","messageType":"StateDeterminations",
      "rollingStockNumber":"1234","sequenceNumber":42}})");
  ASSERT_TRUE(message.ok()) << message.error().Text();
  EXPECT_EQ(message->Header, (DIO2MessageHeader{kStateTime, "StateDeterminations", "1234", 42}));
}

TEST(StateTypeTest, NamesAreExact) {
  struct Case {
    const char* name;
    StateType type;
    model::doorslocked::DoorSide side;
  };
  for (const Case& c : {Case{"DIO0", StateTypeDoorsLocked, model::doorslocked::DoorSide1},
                        Case{"DIO1", StateTypeDoorsLocked, model::doorslocked::DoorSide2},
                        Case{"DIO2", StateTypeNearstop, model::doorslocked::DoorSideUnknown},
                        Case{"dio0", StateTypeUnknown, model::doorslocked::DoorSideUnknown},
                        Case{"DIO3", StateTypeUnknown, model::doorslocked::DoorSideUnknown},
                        Case{"", StateTypeUnknown, model::doorslocked::DoorSideUnknown}}) {
    State state;
    state.Name = c.name;
    EXPECT_EQ(GetType(state), c.type) << c.name;
    EXPECT_EQ(GetDoorSide(state), c.side) << c.name;
  }
}

TEST(ValidateTest, FirstFailingRuleWins) {
  const DIO2MessageHeader good{kStateTime, "StateDeterminations", "1234", 1};
  const std::vector<State> one{State{"DIO0", "", kStateTime, "1", "1"}};
  struct Case {
    StateDeterminationsMessage message;
    std::string error;
  };
  const Case cases[] = {
      {{good, one}, ""},
      {{{}, one}, "header cannot be empty"},
      {{{kStateTime, "Other", "9", 1}, {}}, "incorrect message type Other in header"},
      {{{kStateTime, "StateDeterminations", "9", 1}, {}},
       "message rolling stock number 9 is not equal to expected 1234"},
      {{good, {}}, "body cannot contain zero elements"},
  };
  for (const Case& c : cases) {
    core::Error err = Validate(c.message, "1234");
    EXPECT_EQ(err ? err.Text() : "", c.error);
  }
}

}  // namespace
}  // namespace nav::hal::dio2
