// Test helper: a rolling-stock information message written as the TCMS's JSON, so that the cases of
// the conversion tables read like the messages that arrive.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "dako/structs/rollingstock_information.pb.h"
#include "pkg/proto_helper/json.h"

namespace nav::hal::dako_tcms::testing {

inline ulp_rtm_dako_interface::RollingStockInformation Message(std::string_view json) {
  ulp_rtm_dako_interface::RollingStockInformation message;
  if (core::Error err = proto_helper::UnmarshalJSON(json, message)) ADD_FAILURE() << err.Text() << " in " << json;
  return message;
}

}  // namespace nav::hal::dako_tcms::testing
