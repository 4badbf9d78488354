/*
 * Exercises the counters through the accessors and confirms the outcome in what the shared
 * registry collects. Because that registry lives as long as the process, series made by one test
 * are visible to the later ones, so the label values and the order of the tests matter. The
 * remaining tests cover the status words, the registered gauge and concurrent access to the
 * receiver counter.
 */
#include "pkg/metrics/prometheus/prometheus.h"

#include <gtest/gtest.h>

#include <prometheus/text_serializer.h>

#include <stdexcept>
#include <thread>

namespace nav::metrics::prometheus {
namespace {

// The result points into `families`, so the caller must keep that vector alive while using it.
const ::prometheus::MetricFamily* Find(const std::vector<::prometheus::MetricFamily>& families, const std::string& name) {
  for (const auto& family : families) {
    if (family.name == name) return &family;
  }
  return nullptr;
}

TEST(PrometheusTest, StatusWords) {
  EXPECT_EQ(ToString(Status::kOK), "ok");
  EXPECT_EQ(ToString(Status::kNOK), "nok");
  // Status has int as its fixed underlying type, so 7 is a valid value though it has no name.
  EXPECT_EQ(ToString(static_cast<Status>(7)), "nok");
  EXPECT_EQ(StatusOf(true), Status::kOK);
}

TEST(PrometheusTest, SenderCounterSeries) {
  CounterVec& counter = SenderHandledTotal();
  // Reading a series that does not exist must give nothing, and must not create it either, or the
  // count of series below would not show a fresh start.
  EXPECT_EQ(counter.Value({"AMQPGNSS_Sender", "send", "ok"}), std::nullopt);
  ASSERT_FALSE(counter.Inc({"AMQPGNSS_Sender", "send", std::string(ToString(Status::kOK))}));
  EXPECT_EQ(counter.Value({"AMQPGNSS_Sender", "send", "ok"}), 1.0);

  auto families = DefaultRegistry()->Collect();
  const auto* family = Find(families, "sender_handled_total");
  ASSERT_NE(family, nullptr);
  EXPECT_EQ(family->help, "The total number of handled messages");
  // Holds while this test runs before RegisteredMetrics, which adds a second series with "v" for
  // each label.
  ASSERT_EQ(family->metric.size(), 1u);
  std::vector<std::pair<std::string, std::string>> labels;
  for (const auto& label : family->metric[0].label) labels.emplace_back(label.name, label.value);
  // The labels come out sorted by name, not in the order sender, operation, status in which the
  // values were passed.
  EXPECT_EQ(labels, (std::vector<std::pair<std::string, std::string>>{
                        {"operation", "send"}, {"sender", "AMQPGNSS_Sender"}, {"status", "ok"}}));
}

TEST(PrometheusTest, WrongLabelCountIsAnErrorAndCountsNothing) {
  struct Case {
    CounterVec* counter;
    std::vector<std::string> values;
    std::string error;
  } cases[] = {
      {&SenderHandledTotal(), {"s", "send"}, "inconsistent label cardinality: expected 3 label values but got 2"},
      {&SenderAMQPHandledTotal(), {"s", "d", "send", "ok", "x"},
       "inconsistent label cardinality: expected 4 label values but got 5"},
      {&ReceiverAMQPReceivedTotal(), {}, "inconsistent label cardinality: expected 6 label values but got 0"},
  };
  // Too few, too many and no values at all: Inc names both counts in its error, and Value answers
  // the same lists with nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(c.counter->Inc(c.values).Text(), c.error);
    EXPECT_EQ(c.counter->Value(c.values), std::nullopt);
  }
}

TEST(PrometheusTest, RegisteredMetrics) {
  struct Case {
    std::string name;
    std::string help;
    std::vector<std::string> labels;
    CounterVec* counter;
  } cases[] = {
      {"sender_handled_total", "The total number of handled messages", {"sender", "operation", "status"},
       &SenderHandledTotal()},
      {"sender_amqp_handled_total", "The total number of handled AMQP messages",
       {"sender", "destination", "operation", "status"}, &SenderAMQPHandledTotal()},
      {"receiver_amqp_received_total", "The total number of received AMQP messages",
       {"isRepeated", "operation", "receiver", "rsu", "status", "topic"}, &ReceiverAMQPReceivedTotal()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.counter->LabelNames(), c.labels) << c.name;
    // One value per label name, since Inc refuses other lengths; the increment then makes a
    // series, without which Collect would leave the family out.
    std::vector<std::string> values(c.labels.size(), "v");
    ASSERT_FALSE(c.counter->Inc(values));
    auto families = DefaultRegistry()->Collect();
    const auto* family = Find(families, c.name);
    ASSERT_NE(family, nullptr) << c.name;
    EXPECT_EQ(family->help, c.help);
    EXPECT_EQ(family->type, ::prometheus::MetricType::Counter);
  }
}

TEST(PrometheusTest, TimeOfMeasurementIsRegisteredWithoutSeries) {
  TimeOfMeasurement();
  // Collect skips a family without series, so its absence here does not prove that it is
  // unregistered. The attempt to register a counter under the same name shows that the gauge holds
  // it.
  EXPECT_EQ(Find(DefaultRegistry()->Collect(), "timeofmeasurement"), nullptr) << "no series, nothing collected";
  EXPECT_THROW(::prometheus::BuildCounter().Name("timeofmeasurement").Help("h").Register(*DefaultRegistry()),
               std::invalid_argument)
      << "the name is taken by the registered gauge";
}

TEST(PrometheusTest, ReceiverCounterIsCreatedOnceUnderConcurrentFirstUse) {
  std::vector<CounterVec*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // `i` is captured by value because the loop changes it while threads run; each thread writes
    // only its own element of `seen`, so no lock is needed.
    threads.emplace_back([&, i] {
      seen[i] = &ReceiverAMQPReceivedTotal();
      EXPECT_FALSE(seen[i]->Inc({"true", "receive", "R", "", "ok", "t"}));
    });
  }
  // All threads must have finished before `seen` and the total are read.
  for (auto& t : threads) t.join();
  for (CounterVec* counter : seen) EXPECT_EQ(counter, seen[0]);
  // Eight threads with one increment each on the same series; a lost update would give less than
  // 8. These values differ from the "v" series of RegisteredMetrics, which therefore does not add
  // to the total.
  EXPECT_EQ(seen[0]->Value({"true", "receive", "R", "", "ok", "t"}), 8.0);
}

}  // namespace
}  // namespace nav::metrics::prometheus
