/*
 * Holds the single definition of each error value, so that all users share one identity.
 */
#include "pkg/easysnmp/errors.h"

namespace nav::easysnmp {

const core::Error ErrConnect = core::New("cannot connect");
const core::Error ErrRead = core::New("cannot read from SNMP server");
const core::Error ErrParse = core::New("cannot parse value");

}  // namespace nav::easysnmp
