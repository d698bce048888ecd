#pragma once

// What a program on an X server holds in a text field, read as a user's own desktop would:
// the field's text selected in full is the server's primary selection.

#include <QStringList>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace apptest {

/// The primary selection of the X server `display` (":N"), as UTF-8 text; nothing when no
/// program owns it or none answers within `limit`.
[[nodiscard]] std::optional<std::string> primarySelection(const std::string& display,
                                                          std::chrono::milliseconds limit);

/// Runs xdotool with the arguments given on the X server of the test.
using Xdotool = std::function<void(const QStringList&)>;

/// Makes `home`/verkon/data, the folder the program's file dialog opens in, name `folder`.
void makeDataFolder(const std::filesystem::path& home, const std::filesystem::path& folder);

/// Types `text` into the field that has the keyboard focus, in place of what it held, and
/// makes sure the field then holds exactly that: the field selected in full (Ctrl+A) is read
/// back, and the text typed again over it when it differs (xdotool's typing is known to send
/// a wrong character now and then). True once it holds the text; otherwise `seen` says what
/// it held last.
[[nodiscard]] bool typeIntoField(const std::string& display, const std::string& text,
                                 const Xdotool& xdotool, std::string& seen);

}  // namespace apptest
