// Resolution of identifiers to OIDs: MIB symbols through net-snmp's own MIB parser, loading only the
// modules the symbols name from one directory; numeric OIDs as they are.
//
// net-snmp keeps one MIB tree per process: each resolution rebuilds it from the given directory
// under detail::MIBMutex, so resolutions never mix directories. Blocking file I/O; any thread.
#pragma once

#include <string>
#include <vector>

#include "libs/core/result.h"
#include "pkg/easysnmp/identifier.h"

namespace nav::easysnmp {

// The identifiers of `texts` with their OIDs, sorted by OID text. Symbols ("MODULE::name") get the
// OID of their scalar instance ("<oid>.0"); numeric OIDs are kept with an empty symbol; any other
// text is dropped. Fails with "directory path cannot be empty", "cannot read MIB directory <dir>",
// "cannot find module <module> in <dir>", or "not all symbols found".
core::Result<std::vector<Identifier>> loadOIDs(const std::vector<std::string>& texts, const std::string& directory);

}  // namespace nav::easysnmp
