#include "libs/qvhealth/health.h"

#include <nlohmann/json.hpp>

namespace qvhealth {

async::HandlerFunc InfoHandler(std::string service_name) {
  return [service_name = std::move(service_name)](async::ResponseWriter& w, const async::Request& r) {
    nlohmann::ordered_json info;
    info["service_name"] = service_name;
    info["readiness_conditions"] = nlohmann::ordered_json::object();
    for (const auto& [name, condition] : GetReadinessConditionsFromCtx(r)) {
      info["readiness_conditions"][name] = condition->GetConditionState();
    }
    std::string body;
    try {
      body = info.dump();
    } catch (const nlohmann::json::exception&) {
      w.WriteHeader(500);
      return;
    }
    w.Headers().Set("Content-Type", "application/json");
    w.WriteHeader(200);
    w.Write(body);
  };
}

async::HandlerFunc LivenessHandler() {
  return [](async::ResponseWriter& w, const async::Request&) { w.WriteHeader(200); };
}

async::HandlerFunc ReadinessHandler() {
  return [](async::ResponseWriter& w, const async::Request& r) {
    for (const auto& [name, condition] : GetReadinessConditionsFromCtx(r)) {
      if (!condition->GetConditionState()) {
        w.WriteHeader(500);
        return;
      }
    }
    w.WriteHeader(200);
  };
}

async::Middleware ReadinessMiddleware(const Router& router) {
  return [&router](async::HandlerFunc next) {
    return [&router, next = std::move(next)](async::ResponseWriter& w, const async::Request& r) {
      next(w, r.WithContext(r.Context().WithValue(kReadinessConditionsKey, router.GetReadinessConditions())));
    };
  };
}

}  // namespace qvhealth
