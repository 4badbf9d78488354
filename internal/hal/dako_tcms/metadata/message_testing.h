// Test helpers of the conversion tables: a rolling-stock information message written as the TCMS's
// JSON, so that the cases read like the messages that arrive, and the check of one case's result.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "dako/structs/rollingstock_information.pb.h"
#include "libs/core/result.h"
#include "pkg/proto_helper/json.h"

namespace nav::hal::dako_tcms::testing {

inline ulp_rtm_dako_interface::RollingStockInformation Message(std::string_view json) {
  ulp_rtm_dako_interface::RollingStockInformation message;
  if (core::Error err = proto_helper::UnmarshalJSON(json, message)) ADD_FAILURE() << err.Text() << " in " << json;
  return message;
}

// Checks a conversion's result: the error `err` (found with Is) when one is given, else `want`.
template <typename T>
void ExpectConverted(const core::Result<T>& got, const T& want, const core::Error& err) {
  if (err) {
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().Is(err)) << got.error().Text();
    return;
  }
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, want);
}

}  // namespace nav::hal::dako_tcms::testing
