#pragma once

#include <string>
#include <string_view>

namespace db {

/// Appends a line of 8-bit text that is not UTF-8 to out, as UTF-8: on Windows read in the
/// system's ANSI code page (1254 on a Turkish system, where the client gives file names that
/// way), elsewhere in code page 1254, the attachment's character set.
void appendEightBit(std::string& out, std::string_view line);

}  // namespace db
