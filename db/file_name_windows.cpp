// A database file's name for the client on Windows: the ANSI code page, or the short name.
#include "file_name.h"

#include "errors.h"
#include "text.h"

#include <windows.h>

namespace db {

namespace {

// The text in the ANSI code page; lossy tells whether a character had no place there.
std::string toAnsi(const std::wstring& text, bool& lossy) {
    lossy = false;
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    // The UTF-8 code page takes every character and refuses the lossiness flag.
    BOOL usedDefault = FALSE;
    BOOL* flag = GetACP() == CP_UTF8 ? nullptr : &usedDefault;
    const DWORD flags = GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int size =
        WideCharToMultiByte(CP_ACP, flags, text.c_str(), length, nullptr, 0, nullptr, flag);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, flags, text.c_str(), length, out.data(), size, nullptr, flag);
    lossy = usedDefault != FALSE;
    return out;
}

std::wstring shortName(const std::wstring& path) {
    const DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring out(size, L'\0');
    const DWORD written = GetShortPathNameW(path.c_str(), out.data(), size);
    if (written == 0 || written >= size) return {};
    out.resize(written);
    return out;
}

}  // namespace

std::string clientFileName(const std::filesystem::path& path) {
    bool lossy = false;
    std::string name = toAnsi(path.wstring(), lossy);
    if (!lossy) return name;
    // The short name is plain ASCII where the volume keeps one.
    const std::wstring alias = shortName(path.wstring());
    if (!alias.empty()) {
        name = toAnsi(alias, lossy);
        if (!lossy) return name;
    }
    throw ClientError("The path " + pathToUtf8(path) +
                      " cannot be given to the database client: the system's code page "
                      "cannot hold its name and it has no short name.");
}

}  // namespace db
