// The errors of the SNMP polling library, compared by identity.
#pragma once

#include "libs/core/error.h"

namespace nav::easysnmp {

extern const core::Error ErrConnect;  // "cannot connect"
extern const core::Error ErrRead;     // "cannot read from SNMP server"
extern const core::Error ErrParse;    // "cannot parse value"

}  // namespace nav::easysnmp
