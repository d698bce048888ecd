// A line the client gives that is not UTF-8, on Windows: the system's ANSI code page (1254 on a
// Turkish system, where the client gives file names that way).
#include "internal/eight_bit_text.h"

#include <windows.h>

namespace db {

void appendEightBit(std::string& out, std::string_view line) {
    const int length = static_cast<int>(line.size());
    const int wide = MultiByteToWideChar(CP_ACP, 0, line.data(), length, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, line.data(), length, text.data(), wide);
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), wide, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), wide, utf8.data(), size, nullptr, nullptr);
    out += utf8;
}

}  // namespace db
