#include "libs/qvhealth/readiness.h"

#include <mutex>

namespace qvhealth {

void ReadinessCondition::SetConditionState(bool ready) {
  std::unique_lock lock(mu_);
  is_ready_ = ready;
}

bool ReadinessCondition::GetConditionState() const {
  std::shared_lock lock(mu_);
  return is_ready_;
}

}  // namespace qvhealth
