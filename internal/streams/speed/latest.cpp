#include "internal/streams/speed/latest.h"

#include <mutex>

namespace nav::streams::speed {

struct LatestSpeeds::Shared {
  mutable std::mutex mu;
  LatestSnapshot data;  // guarded by mu
};

LatestSpeeds::LatestSpeeds() : shared_(std::make_shared<Shared>()) {}

void LatestSpeeds::SetTCMS(const model::speed::Measurement& m) const {
  std::lock_guard lock(shared_->mu);
  shared_->data.TCMS = m;
}

void LatestSpeeds::SetGNSS(const model::speed::Measurement& m) const {
  std::lock_guard lock(shared_->mu);
  shared_->data.GNSS = m;
}

LatestSnapshot LatestSpeeds::Snapshot() const {
  std::lock_guard lock(shared_->mu);
  return shared_->data;
}

}  // namespace nav::streams::speed
