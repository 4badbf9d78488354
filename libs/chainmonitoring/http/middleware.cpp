#include "libs/chainmonitoring/http/middleware.h"

#include <fmt/format.h>

#include <chrono>

#include "libs/chainmonitoring/chainmonitoring.h"

namespace chainmonitoring::http {

const core::Error ErrInvalidTitleName = core::New("invalid title name, contains spaces or special characters");

std::string StatusGroup(int status) { return fmt::format("{}xx", status / 100); }

void Middleware::Record(const RequestRecord& request) {
  auto pattern = matcher_.GetMatch(request.path);
  if (!pattern) return;
  std::string title = title_;
  if (std::string cleaned = CleanPattern(*pattern); !cleaned.empty()) title += "_" + cleaned;
  title += fmt::format("_{}_{}", request.method, StatusGroup(request.status));
  if (auto histogram = Histogram(title)) {
    histogram->WithUnit(Unit::kMillisecond);
    histogram->Append(static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(request.duration).count()));
  }
}

core::Result<std::shared_ptr<Middleware>> NewMiddleware(const std::string& title) {
  if (title.empty() || HasInvalidCharacters(title)) return ErrInvalidTitleName;
  return std::make_shared<Middleware>(title);
}

}  // namespace chainmonitoring::http
