// Feeds a client trace from a libcurl transfer: libcurl reports its phases as offsets from the
// start of the transfer, which become the trace's connection events.
#pragma once

#include <curl/curl.h>

#include "libs/chainmonitoring/http/client_trace.h"
#include "libs/core/clock.h"

namespace chainmonitoring::http {

// Call after curl_easy_perform on `curl`, with the time taken just before it. A transfer that
// opened a new connection records the name lookup and the connect; one that reused a connection
// records only the connection obtained.
void RecordCurlTimings(HttpClientTrace& trace, CURL* curl, core::TimePoint perform_start);

}  // namespace chainmonitoring::http
