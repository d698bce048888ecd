#pragma once

// The connection parameter lines the program ships with (app/tornavel.conf, read when the
// build is configured), for the tests of every build, the Windows ones included: nothing here
// but the standard library.

#include "shipped_settings.h"

#include <string>
#include <vector>

namespace testsupport {

/// The shipped settings file's connection lines, in file order.
inline const std::vector<std::string> programSettings{TORNAVEL_SHIPPED_CONNECTION_LINES};

}  // namespace testsupport
