#include "pkg/amqp/destination.h"

namespace nav::amqp {

AMQPDestination destinationWithRSUNumber(uint32_t rsu, const std::string& subject, const std::string& topic_format) {
  std::string topic = topic_format;
  if (size_t at = topic.find("%d"); at != std::string::npos) topic.replace(at, 2, std::to_string(rsu));
  return AMQPDestination{subject, {topic}};
}

bool IsOnRSU(std::string_view topic) { return topic.find("onrsu") != std::string_view::npos; }

bool IsToShore(std::string_view topic) { return topic.find("toshore") != std::string_view::npos; }

std::string_view ShortDestination(std::string_view topic) {
  if (IsOnRSU(topic)) return "onrsu";
  if (IsToShore(topic)) return "toshore";
  return "";
}

AMQPDestination GNSSOnRSU() { return AMQPDestination{kGNSSSubject, {kGNSSTopic}}; }

AMQPDestination GNSSToShore(uint32_t rsu) { return destinationWithRSUNumber(rsu, kGNSSFullSubject, kGNSSFullTopic); }

}  // namespace nav::amqp
