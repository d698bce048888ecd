#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ui {

/// What the information box says when "Düzenle" has gone through the whole list (UTF-8).
inline constexpr std::string_view completionMessage = "İşlem tamamlandı!";

/// Lower-cases a text the platform's way (Qt's, or the system's on Windows).
using LowerCase = std::function<std::u16string(std::u16string_view)>;

/// The application title for an executable: the file name after the last path separator
/// ("/" or "\"), cut at its first ".", every character after the first lower-cased by
/// lowerCase. "C:\Tools\MyTool.Setup.exe" gives "Mytool".
[[nodiscard]] std::u16string applicationTitleFor(std::u16string_view executablePath,
                                                 const LowerCase& lowerCase);

/// The text of the failure box for a failure's message (UTF-8, or 8-bit text in code page
/// 1254): a "." is added when the message is not empty and its last character comes after "."
/// (code above 0x2E); a message ending in ".", "!", ")", ",", a blank or a line break stays as
/// it is.
[[nodiscard]] std::string withFullStop(std::string message);

}  // namespace ui
