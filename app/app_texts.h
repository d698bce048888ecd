#pragma once

#include "ui/texts.h"

#include <QString>

namespace app {

/// The application title for an executable: the file name after the last path separator
/// ("/" or "\"), cut at its first ".", every character after the first in lower case.
/// "C:\Tools\MyTool.Setup.exe" gives "Mytool".
[[nodiscard]] QString applicationTitleFor(const QString& executablePath);

/// What the information box says when "Düzenle" has gone through the whole list.
[[nodiscard]] inline QString completionMessage() {
    return QString::fromUtf8(ui::completionMessage.data(),
                             static_cast<qsizetype>(ui::completionMessage.size()));
}

/// The text of the failure box for a failure's message: a "." is added when the message is
/// not empty and its last character comes after "." (code above 0x2E); a message ending in
/// ".", "!", ")", ",", a blank or a line break stays as it is.
[[nodiscard]] QString withFullStop(const QString& message);

}  // namespace app
