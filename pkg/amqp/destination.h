// The AMQP destinations of this service: which subject goes to which topics, and the subjects and
// topics the flows publish on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nav::amqp {

// One AMQP subject and the topic templates that carry it. A subject is always sent to the same
// topics: the connection caches its sender links under the subject.
struct AMQPDestination {
  std::string Subject;
  std::vector<std::string> Topics;

  friend bool operator==(const AMQPDestination&, const AMQPDestination&) = default;
};

// A destination with one topic: `topic_format` with `rsu` in decimal in place of its "%d". A format
// without "%d" is taken as it is.
AMQPDestination destinationWithRSUNumber(uint32_t rsu, const std::string& subject, const std::string& topic_format);

// The GNSS destinations: the basic message on board, the full message to shore of RSU `rsu`.
AMQPDestination GNSSOnRSU();
AMQPDestination GNSSToShore(uint32_t rsu);

// The two kinds of topic: towards the systems on board ("onrsu" in the topic) and towards the
// shore ("toshore"). Flows choose their message by it and the metrics label their destinations with
// ShortDestination: "onrsu" when the topic says so, else "toshore" when it says so, else empty.
bool IsOnRSU(std::string_view topic);
bool IsToShore(std::string_view topic);
std::string_view ShortDestination(std::string_view topic);

// Subjects and topics of the flows; "%d" stands for the RSU number.
inline constexpr char kGNSSSubject[] = "gnss.v1.0.0";
inline constexpr char kGNSSTopic[] = "pubsub/kavo/onrsu/qel/gnss/basic";
inline constexpr char kGNSSFullSubject[] = "gnssFull.v1.0.0";
inline constexpr char kGNSSFullTopic[] = "pubsub/kavo/toshore/%d/qel/gnss/full";
inline constexpr char kDoorsLockedSubject[] = "doorslocked.v1.0.0";
inline constexpr char kDoorsLockedTopic[] = "pubsub/kavo/onrsu/qel/retro1/doorslocked";
inline constexpr char kDoorsLockedFullSubject[] = "doorslockedFull.v1.0.0";
inline constexpr char kDoorsLockedFullTopic[] = "pubsub/kavo/toshore/%d/qel/doorslocked/full";
inline constexpr char kNearStopSubject[] = "nearstop.v1.0.0";
inline constexpr char kNearStopTopic[] = "pubsub/kavo/onrsu/qel/retro1/nearstop";
inline constexpr char kNearStopFullSubject[] = "nearstopFull.v1.0.0";
inline constexpr char kNearStopFullTopic[] = "pubsub/kavo/toshore/%d/qel/nearstop/full";
inline constexpr char kSpeedSubject[] = "speed.v1.0.0";
inline constexpr char kSpeedTopic[] = "pubsub/kavo/onrsu/qel/speed/basic";

}  // namespace nav::amqp
