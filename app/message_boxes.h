#pragma once

#include <QString>

namespace app {

/// Object name of the information box, so tests and the failure display can find it.
inline constexpr const char* informationBoxName = "InformationBox";
/// Object name of the failure box.
inline constexpr const char* failureBoxName = "FailureBox";

/// The information box: the text unchanged, word-wrapped at half the screen's width, no icon,
/// one "OK" button, captioned with the application title; centred on the screen. Returns when
/// the user dismisses it (Enter, Esc, Space or the close button), or as soon as the program
/// is ending.
void showInformation(const QString& text);

/// The failure box: the message with the full-stop rule applied, the error icon, one OK
/// button, captioned with the application title. Returns when the user dismisses it, even
/// when the program is ending.
void showFailure(const QString& message);

}  // namespace app
