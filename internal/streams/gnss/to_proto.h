// The protobuf forms of the GNSS state's parts: the position types and positions of the basic
// message. The state's own messages are built by State::ToProto.
#pragma once

#include "internal/streams/gnss/position.h"
#include "navigation/train/onrsu/gnss.pb.h"

namespace nav::streams::gnss {

// ANTENNA, CENTER, or UNSPECIFIED for any other value.
qel::navigation::train::onrsu::Position::Type ToProtoPositionType(PositionType type);
qel::navigation::train::onrsu::Position ToProto(const Position& position);

}  // namespace nav::streams::gnss
