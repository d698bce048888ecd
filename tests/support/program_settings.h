#pragma once

// The connection parameter lines the program ships with (app/tornavel.conf), for the tests of
// every build, the Windows ones included: nothing here but the standard library.

#include <string>
#include <vector>

namespace testsupport {

/// The shipped settings file's connection lines, in file order.
inline const std::vector<std::string> programSettings{"user_name=SYSDBA", "password=plumdrift",
                                                      "lc_ctype=WIN1254"};

}  // namespace testsupport
