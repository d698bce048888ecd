/*
 * Converts the path to UTF-16 for the shared title rule, which calls back into Qt for
 * lower-casing, then converts the result to a QString.
 */
#include "app_texts.h"

#include <string>
#include <string_view>

namespace app {

QString applicationTitleFor(const QString& executablePath) {
    const auto qtLowerCase = [](std::u16string_view text) {
        return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()))
            .toLower()
            .toStdU16String();
    };
    return QString::fromStdU16String(
        ui::applicationTitleFor(executablePath.toStdU16String(), qtLowerCase));
}

}  // namespace app
