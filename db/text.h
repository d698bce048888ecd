#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace db {

/// A path's name as UTF-8 text, whatever the system's own form of it.
[[nodiscard]] std::string pathToUtf8(const std::filesystem::path& path);

/// The path that a UTF-8 text names.
[[nodiscard]] std::filesystem::path pathFromUtf8(std::string_view text);

/// Decodes an 8-bit text from the client library into UTF-8 for display, line by line: a
/// line that is valid UTF-8 (a file path as the system gave it) stays as it is, any other
/// line is read as Windows code page 1254, the attachment's character set.
[[nodiscard]] std::string toDisplayText(const std::string& text);

}  // namespace db
