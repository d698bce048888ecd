#pragma once

#include "ui/texts.h"

#include <QString>

namespace app {

/// The application title for an executable by the shared rule (ui::applicationTitleFor), with
/// Qt's lower-casing.
[[nodiscard]] QString applicationTitleFor(const QString& executablePath);

}  // namespace app
