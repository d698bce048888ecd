#include "app_texts.h"

#include <algorithm>

namespace app {

QString applicationTitleFor(const QString& executablePath) {
    const qsizetype lastSeparator =
        std::max(executablePath.lastIndexOf(u'/'), executablePath.lastIndexOf(u'\\'));
    QString name = executablePath.mid(lastSeparator + 1);
    if (const qsizetype dot = name.indexOf(u'.'); dot >= 0) {
        name.truncate(dot);
    }
    if (name.isEmpty()) {
        return name;
    }
    // The first character stays as it is, even when it is a surrogate pair.
    const qsizetype firstLength = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(firstLength) + name.mid(firstLength).toLower();
}

QString withFullStop(const QString& message) {
    // Code page 1254 and Unicode order the characters up to 0x7F alike and put every other
    // one above them, so comparing code units gives the same answer as the 8-bit text.
    if (!message.isEmpty() && message.back().unicode() > u'.') {
        return message + u'.';
    }
    return message;
}

}  // namespace app
