#include "pkg/amqp/destination.h"

namespace nav::amqp {

AMQPDestination destinationWithRSUNumber(uint32_t rsu, const std::string& subject, const std::string& topic_format) {
  std::string topic = topic_format;
  if (size_t at = topic.find("%d"); at != std::string::npos) topic.replace(at, 2, std::to_string(rsu));
  return AMQPDestination{subject, {topic}};
}

AMQPDestination GNSSOnRSU() { return AMQPDestination{kGNSSSubject, {kGNSSTopic}}; }

AMQPDestination GNSSToShore(uint32_t rsu) { return destinationWithRSUNumber(rsu, kGNSSFullSubject, kGNSSFullTopic); }

}  // namespace nav::amqp
