#include "libs/chainmonitoring/http/curl_trace.h"

#include <chrono>

namespace chainmonitoring::http {
namespace {

core::TimePoint At(CURL* curl, CURLINFO info, core::TimePoint start) {
  curl_off_t micros = 0;
  if (curl_easy_getinfo(curl, info, &micros) != CURLE_OK) micros = 0;
  return start + std::chrono::microseconds(micros);
}

}  // namespace

void RecordCurlTimings(HttpClientTrace& trace, CURL* curl, core::TimePoint perform_start) {
  long new_connections = 0;
  if (curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &new_connections) != CURLE_OK) new_connections = 0;
  if (new_connections > 0) {
    core::TimePoint resolved = At(curl, CURLINFO_NAMELOOKUP_TIME_T, perform_start);
    if (resolved > perform_start) {
      trace.DNSStart(perform_start);
      trace.DNSDone(resolved);
    }
    trace.ConnectStart(resolved);
  }
  trace.GotConn(At(curl, CURLINFO_PRETRANSFER_TIME_T, perform_start));
}

}  // namespace chainmonitoring::http
