#pragma once

#include <QString>

namespace app {

/// Object name of the information box, so tests and the failure display can find it.
inline constexpr const char* informationBoxName = "InformationBox";
/// Object name of the failure box.
inline constexpr const char* failureBoxName = "FailureBox";

/// The information box as the program shows it (ui::Program::showInformation): it waits for
/// the user, or closes at once when the program is ending.
void showInformation(const QString& text);

/// When an information box goes.
enum class InformationBoxEnd {
    WhenDismissed,  ///< by the user (Enter, Esc, Space or the close button), or when the
                    ///< application closes every information box
    AtOnce,         ///< it opens and closes again at once
};

/// The information box: the text unchanged, word-wrapped at half the screen's width, no icon,
/// one "OK" button, captioned with the application title; centred on the screen.
void informationBox(const QString& text, InformationBoxEnd end);

/// The failure box: the text as given, the error icon, one OK button, captioned with the
/// application title. Returns when the user dismisses it.
void failureBox(const QString& text);

}  // namespace app
