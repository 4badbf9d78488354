#include "pkg/tracing/sampler.h"

#include <utility>

namespace nav::tracing {
namespace {

class Fixed final : public Sampler {
 public:
  Fixed(SamplingDecision decision, std::string description)
      : decision_(decision), description_(std::move(description)) {}
  SamplingResult ShouldSample(const SamplingParameters& params) const override {
    return {decision_, params.parent.State()};
  }
  std::string Description() const override { return description_; }

 private:
  SamplingDecision decision_;
  std::string description_;
};

class ParentBasedSampler final : public Sampler {
 public:
  explicit ParentBasedSampler(std::shared_ptr<const Sampler> root) : root_(std::move(root)) {}
  SamplingResult ShouldSample(const SamplingParameters& params) const override {
    if (!params.parent.IsValid()) return root_->ShouldSample(params);
    return {params.parent.IsSampled() ? SamplingDecision::kRecordAndSample : SamplingDecision::kDrop,
            params.parent.State()};
  }
  std::string Description() const override { return "ParentBased{root:" + root_->Description() + "}"; }

 private:
  std::shared_ptr<const Sampler> root_;
};

}  // namespace

std::shared_ptr<const Sampler> AlwaysOn() {
  static const auto sampler = std::make_shared<Fixed>(SamplingDecision::kRecordAndSample, "AlwaysOnSampler");
  return sampler;
}

std::shared_ptr<const Sampler> AlwaysOff() {
  static const auto sampler = std::make_shared<Fixed>(SamplingDecision::kDrop, "AlwaysOffSampler");
  return sampler;
}

std::shared_ptr<const Sampler> ParentBased(std::shared_ptr<const Sampler> root) {
  return std::make_shared<ParentBasedSampler>(root ? std::move(root) : AlwaysOn());
}

}  // namespace nav::tracing
