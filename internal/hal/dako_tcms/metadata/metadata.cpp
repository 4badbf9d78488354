#include "internal/hal/dako_tcms/metadata/metadata.h"

#include "pkg/proto_helper/timestamp.h"

namespace nav::hal::dako_tcms::metadata {

const core::Error ErrNoMetadata = core::New("no metadata present");
const core::Error ErrNoTimeOfMeasurement = core::New("no time of measurement present");
const core::Error ErrMetadataErrors = core::New("errors in metadata");

core::Result<std::chrono::system_clock::time_point> TimeOfMeasurement(const qel::common::Metadata* metadata) {
  if (metadata == nullptr) return ErrNoMetadata;
  if (!metadata->has_time_of_measurement()) return ErrNoTimeOfMeasurement;
  auto time = proto_helper::FromTimestamp(metadata->time_of_measurement());
  if (!time.ok()) return core::Errorf("invalid time of measurement: {}", time.error());
  return *time;
}

core::Error CheckErrors(const qel::common::Metadata& metadata) {
  return metadata.errors_size() > 0 ? ErrMetadataErrors : core::Error();
}

}  // namespace nav::hal::dako_tcms::metadata
