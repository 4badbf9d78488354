#include "internal/streams/speed/convert_it.h"

#include <fmt/format.h>

namespace nav::streams::speed {

it::speedoverground::Message convertToIT(const model::speed::Measurement& measurement, const std::string& rsu,
                                         core::TimePoint now) {
  return it::speedoverground::Message{
      itclient::TSBHeader{rsu, now},
      it::speedoverground::Values{fmt::format("{:.1f}", measurement.Speed), itclient::MeasurementMetaData{"TCMS", now}},
  };
}

}  // namespace nav::streams::speed
