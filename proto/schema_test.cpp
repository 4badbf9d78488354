// The names the wire carries: JSON names derived from declared names with underscores, and the
// field numbers that skip a value.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "common/common.pb.h"
#include "common/onrsucommon.pb.h"
#include "dako/structs/header.pb.h"
#include "dako/structs/helpers.pb.h"
#include "dako/structs/rollingstock_information.pb.h"
#include "navigation/train/tcms_kavo_interface/helpers.pb.h"
#include "navigation/train/tcms_kavo_interface/position_info.pb.h"

namespace {

TEST(SchemaTest, FieldNumbersAndJSONNames) {
  struct Case {
    const google::protobuf::Descriptor* type;
    const char* field;
    int number;
    const char* json_name;
  };
  namespace tcms = qel::navigation::train::tcms_kavo_interface;
  namespace dako = ulp_rtm_dako_interface;
  const Case cases[] = {
      {qel::common::OnRSUCommon::descriptor(), "ErrorReason", 3, "ErrorReason"},
      {qel::common::Metadata::descriptor(), "time_of_measurement", 1, "timeOfMeasurement"},
      {tcms::TCMS_KAVO_header::descriptor(), "Trainset_number", 2, "TrainsetNumber"},
      {tcms::TCMS_KAVO_header::descriptor(), "protocol_version", 3, "protocolVersion"},
      {tcms::TCMS_KAVO_header::descriptor(), "Date_and_time", 4, "DateAndTime"},
      {tcms::TCMS_KAVO_header::descriptor(), "Sequence_number", 5, "SequenceNumber"},
      {tcms::GPSCoordinate::descriptor(), "Seconds_100", 4, "Seconds100"},
      {tcms::Event::descriptor(), "Event_class", 2, "EventClass"},
      {tcms::Topology::descriptor(), "TrainSetNumber_TrainSet_3", 5, "TrainSetNumberTrainSet3"},
      {tcms_kavo_interface::TCMS_KAVO_header::descriptor(), "Trainset_number", 2, "TrainsetNumber"},
      {tcms_kavo_interface::Event::descriptor(), "topology", 7, "topology"},
      {dako::RollingStockInformation::descriptor(), "inside_temperatures", 6, "insideTemperatures"},
      {dako::RollingStockInformation::descriptor(), "near_stop", 9, "nearStop"},
      {dako::RollingStockTopology::descriptor(), "train_set_number_train_set_1", 2, "trainSetNumberTrainSet1"},
      {dako::RollingStockTopology::descriptor(), "orientation_train_set_3", 7, "orientationTrainSet3"},
      {dako::Deck::descriptor(), "we_2", 2, "we2"},
      {dako::SensorUnit::descriptor(), "value_deg_c", 2, "valueDegC"},
      {dako::Speed::descriptor(), "value_km_h", 3, "valueKmH"},
      {dako::NearStop::descriptor(), "velocity_threshold_door_less_than_5_kmph", 2,
       "velocityThresholdDoorLessThan5Kmph"},
  };
  for (const auto& c : cases) {
    const auto* field = c.type->FindFieldByName(c.field);
    ASSERT_NE(field, nullptr) << c.type->full_name() << "." << c.field;
    EXPECT_EQ(field->number(), c.number) << field->full_name();
    EXPECT_EQ(field->json_name(), c.json_name) << field->full_name();
  }
}

TEST(SchemaTest, SharedEnumsAgreeInBothPackages) {
  const auto* navigation = qel::navigation::train::tcms_kavo_interface::Destination_statuses_descriptor();
  const auto* tcms = tcms_kavo_interface::Destination_statuses_descriptor();
  ASSERT_EQ(navigation->value_count(), tcms->value_count());
  for (int i = 0; i < navigation->value_count(); ++i) {
    EXPECT_EQ(navigation->value(i)->name(), tcms->value(i)->name());
    EXPECT_EQ(navigation->value(i)->number(), tcms->value(i)->number());
  }
  EXPECT_EQ(tcms->FindValueByNumber(20)->name(), "Bestemming_via_TP_in_opzending");
}

}  // namespace
