#pragma once

#include <string>

namespace db {

/// Decodes an 8-bit text from the client library into UTF-8 for display, line by line: a
/// line that is valid UTF-8 (a file path as the system gave it) stays as it is, any other
/// line is read as Windows code page 1254, the attachment's character set.
[[nodiscard]] std::string toDisplayText(const std::string& text);

}  // namespace db
