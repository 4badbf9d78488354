/*
 * Holds the single error value that Send returns after Close.
 */
#include "libs/core/channel.h"

namespace core {

const Error ErrChannelClosed = Error::New("send on closed channel");

}  // namespace core
