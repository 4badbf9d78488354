// How float values are printed in spool lines. A metric without a formatter prints one decimal.
#pragma once

#include <memory>
#include <string>

namespace chainmonitoring {

class Formatter {
 public:
  virtual ~Formatter() = default;
  // The printf-style format of a value.
  virtual std::string GetFormatString() const = 0;
  std::string Format(double value) const;
};

// "%f" for precision 0 (six decimals, as printf does), else "%.<precision>f".
class FloatFormatter final : public Formatter {
 public:
  explicit FloatFormatter(unsigned precision) : precision_(precision) {}
  std::string GetFormatString() const override;

 private:
  unsigned precision_;
};

// The formatter of metrics that have none: precision 1.
const FloatFormatter& DefaultFloatFormatter();

inline std::shared_ptr<const Formatter> NewFloatFormatter(unsigned precision) {
  return std::make_shared<FloatFormatter>(precision);
}

}  // namespace chainmonitoring
