// The rolling-stock variant: which kind of train the service runs on, derived from the environment,
// and the embedded configuration files that the variant selects.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nav::configutil {

struct rsuType {
  std::string RSUType;
  std::string RSUSubtype;

  friend bool operator==(const rsuType&, const rsuType&) = default;
};

struct rsuVariant : rsuType {
  bool HasDIO2 = false;
  bool HasDAKOTCMS = false;
  bool IsPaaS = false;

  friend bool operator==(const rsuVariant&, const rsuVariant&) = default;
};

// The known (type, subtype) that `type` and `subtype` (both upper case) name: the first mapping key,
// in descending order of type and subtype, whose type occurs in `type` and whose subtype is empty or
// occurs in `subtype`. Otherwise both as given, with blanks replaced by "_".
rsuType getRSUType(std::string_view type, std::string_view subtype);
// From KAVO_RSU_TYPE (required) and KAVO_RSU_TSB_SUBTYPE.
rsuType getRSUType();

// The variant of `type` with the flags of the DAKO TCMS intake (KAVO_FEATURE_CCETHERNET) and of the
// PaaS platform (PAAS).
rsuVariant getRSUVariant(rsuType type, bool cc_ethernet, bool paas);
// From the environment.
rsuVariant getRSUVariant();

// The embedded file paths for the variant, base file first; names without an embedded file are
// included (the loader skips them).
std::vector<std::string> GetDefaultConfigFiles(const rsuVariant& variant);
std::vector<std::string> GetDefaultConfigFiles();

// "TYPE[ SUBTYPE][ DIO2][ TCMS][ PaaS]", for example "DAKO DIO2" or "KESTO WUP".
std::string GetRSUString(const rsuVariant& variant);
std::string GetRSUString();

}  // namespace nav::configutil
