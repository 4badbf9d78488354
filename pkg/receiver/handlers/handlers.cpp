/*
 * Defines the shared errors that the handler templates return for a missing message, subject or
 * queue.
 */
#include "pkg/receiver/handlers/handlers.h"

namespace nav::receiver::handlers {

const core::Error ErrNilMessage = core::New("message is nil");
const core::Error ErrNoSubject = core::New("message subject is empty or nil");
const core::Error ErrNilChannel = core::New("channel is nil");

}  // namespace nav::receiver::handlers
