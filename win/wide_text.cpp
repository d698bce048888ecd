/*
 * Converts narrow text to UTF-16 through the Windows code page functions, and copies between the
 * two 16-bit string types unit by unit.
 */
#include "wide_text.h"

#include <windows.h>

namespace win {

namespace {

// The text decoded from codePage; with flags MB_ERR_INVALID_CHARS, false when it is not
// valid there.
bool decode(UINT codePage, DWORD flags, std::string_view text, std::wstring& out) {
    out.clear();
    // MultiByteToWideChar rejects a zero length, so empty text succeeds here.
    if (text.empty()) return true;
    const int size = static_cast<int>(text.size());
    // The first call only measures; with an explicit size, no terminator is counted.
    const int length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (length <= 0) return false;
    out.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(codePage, flags, text.data(), size, out.data(), length);
    return true;
}

std::wstring utf8OrAnsi(std::string_view text) {
    std::wstring out;
    // The strict flag makes invalid UTF-8 fail here, which is what lets the ANSI decoding take
    // over.
    if (decode(CP_UTF8, MB_ERR_INVALID_CHARS, text, out)) return out;
    decode(CP_ACP, 0, text, out);
    return out;
}

}  // namespace

std::wstring fromUtf8(std::string_view text) {
    std::wstring out;
    decode(CP_UTF8, 0, text, out);
    return out;
}

std::u16string toU16(std::wstring_view text) {
    return {text.begin(), text.end()};
}

std::wstring fromU16(std::u16string_view text) {
    return {text.begin(), text.end()};
}

std::wstring messageText(std::string_view text) {
    return utf8OrAnsi(text);
}

}  // namespace win
