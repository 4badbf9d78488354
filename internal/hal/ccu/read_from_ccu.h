// Reading one sentence from the CCU connection and handing it to the bundler, inside its own
// "hal.ccu.read" span.
#pragma once

#include "internal/hal/ccu/nmea/bundler.h"
#include "internal/hal/ccu/sentence_splitter.h"
#include "internal/hal/ccu/tcp_conn.h"
#include "libs/core/context.h"
#include "libs/core/result.h"

namespace nav::hal::ccu {

// Waits at most `timeout` for the next sentence of `scanner` (which reads from `conn`) and gives
// the bundler's result for it. A failing or closed stream is an error: ErrReadSentence joined with
// the reader's error, or ErrNoData when the CCU ended the stream. Once `ctx` is cancelled, its error.
core::Result<nmea::BundleResult> readFromCCU(const core::Context& ctx, SentenceScanner& scanner, TCPConn& conn,
                                       core::Duration timeout, nmea::Bundler& bundler);

}  // namespace nav::hal::ccu
