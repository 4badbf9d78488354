#include "tools/ccu-simulator/speed_state.h"

#include <cstdio>
#include <fstream>

#include <fmt/format.h>

namespace nav::tools::ccu_simulator {

std::string SpeedStateText(double speed_kmh) {
  // The objects under the arc of mibs/STADLER-IM-MIB.txt: im0vstValid.0 and im0vstSpeed.0.
  return fmt::format(".1.3.6.1.4.1.32473.1.1.1.0 integer 1\n.1.3.6.1.4.1.32473.1.1.2.0 string {:.1f}\n",
                     speed_kmh);
}

core::Error WriteSpeedState(const std::string& path, double speed_kmh) {
  const std::string next = path + ".next";
  {
    std::ofstream out(next, std::ios::trunc);
    out << SpeedStateText(speed_kmh);
    if (!out.flush()) return core::Errorf("cannot write {}", next);
  }
  if (std::rename(next.c_str(), path.c_str()) != 0) return core::Errorf("cannot replace {}", path);
  return {};
}

}  // namespace nav::tools::ccu_simulator
