#pragma once

#include <string>
#include <string_view>

namespace win {

/// UTF-8 to the system's wide text; invalid sequences become U+FFFD.
[[nodiscard]] std::wstring fromUtf8(std::string_view text);

/// The same 16-bit text in the portable type the shared rules take, and back.
[[nodiscard]] std::u16string toU16(std::wstring_view text);
[[nodiscard]] std::wstring fromU16(std::u16string_view text);

/// A failure's message for display: UTF-8, or where it is not valid UTF-8, the system's ANSI
/// code page.
[[nodiscard]] std::wstring messageText(std::string_view text);

}  // namespace win
