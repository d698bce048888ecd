#include "texts.h"

namespace ui {

namespace {

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

}  // namespace

std::u16string applicationTitleFor(std::u16string_view executablePath, const LowerCase& lowerCase) {
    std::u16string_view name = executablePath;
    if (const std::size_t separator = name.find_last_of(u"/\\");
        separator != std::u16string_view::npos)
        name.remove_prefix(separator + 1);
    // Everything from the first full stop goes: the extension and any earlier dotted part.
    name = name.substr(0, name.find(u'.'));
    if (name.empty()) return {};
    // The first character stays as it is, even when it is a surrogate pair.
    const std::size_t firstLength = isHighSurrogate(name.front()) && name.size() > 1 ? 2 : 1;
    std::u16string title(name.substr(0, firstLength));
    if (name.size() > firstLength) title += lowerCase(name.substr(firstLength));
    return title;
}

std::string withFullStop(std::string message) {
    // Code page 1254 and UTF-8 order the characters up to 0x7F alike and put every byte of
    // any other one above them, so the last byte gives the same answer in both.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
    return message;
}

}  // namespace ui
