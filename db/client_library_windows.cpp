// Loading the client library on Windows: LoadLibraryExW with a search that never looks in the
// current folder.
#include "client_library.h"
#include "internal/library_loader.h"
#include "windows_calling_convention.h"

#include <windows.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace db {

const char* const defaultClientLibraryName = "gds32.dll";

namespace {

// Names come as UTF-8; a name that is not valid UTF-8 is taken as text in the ANSI code page
// (a settings file saved by an older editor).
std::wstring toWide(const std::string& text) {
    if (text.empty()) return {};
    for (const UINT codePage : {CP_UTF8, CP_ACP}) {
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int size = static_cast<int>(text.size());
        const int length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
        if (length <= 0) continue;
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), length);
        return wide;
    }
    return {};
}

std::string toUtf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

// The folders of PATH, as the process has it now.
std::vector<std::filesystem::path> pathFolders() {
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(L"PATH", value.data(), size));
    std::vector<std::filesystem::path> folders;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find(L';', start);
        if (end == std::wstring::npos) end = value.size();
        std::wstring folder = value.substr(start, end - start);
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
            folder = folder.substr(1, folder.size() - 2);
        if (!folder.empty()) folders.emplace_back(folder);
        start = end + 1;
    }
    return folders;
}

// No "insert a disk" box from the system while a folder of PATH names an empty drive.
class QuietLoadErrors {
public:
    QuietLoadErrors() {
        SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &m_old);
    }
    ~QuietLoadErrors() { SetThreadErrorMode(m_old, nullptr); }
    QuietLoadErrors(const QuietLoadErrors&) = delete;
    QuietLoadErrors& operator=(const QuietLoadErrors&) = delete;

private:
    DWORD m_old = 0;
};

// A library at a known place; the libraries it needs in turn come from its own folder and
// the system folder, never from the current one.
HMODULE loadFrom(const std::filesystem::path& file) {
    return LoadLibraryExW(file.c_str(), nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// A full path is loaded from there. A bare file name is looked for in the program's folder,
// then the system folder, then each absolute folder of PATH, and never in the current
// folder: a gds32.dll planted beside a document the user opens must not be loaded. Any other
// name would be found through the current folder, so it is not loaded at all.

}  // namespace

namespace loader {

LibraryHandle openLibrary(const std::string& name) {
    const std::filesystem::path file(toWide(name));
    const QuietLoadErrors quiet;
    if (file.is_absolute()) return loadFrom(file);
    if (file.empty() || file.has_parent_path()) return nullptr;
    if (HMODULE handle =
            LoadLibraryExW(file.c_str(), nullptr,
                           LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32))
        return handle;
    for (const std::filesystem::path& folder : pathFolders())
        if (folder.is_absolute())
            if (HMODULE handle = loadFrom(folder / file)) return handle;
    return nullptr;
}

void closeLibrary(LibraryHandle handle) noexcept {
    FreeLibrary(static_cast<HMODULE>(handle));
}

void* symbol(LibraryHandle handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

int lastErrorCode() {
    return static_cast<int>(GetLastError());
}

// The system's own description of the last error, in UTF-8 like every other text of this
// layer, without the line end the system puts after it.
std::string lastErrorText() {
    const DWORD code = GetLastError();
    std::array<wchar_t, 1024> buffer{};
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
    std::wstring_view text(buffer.data(), length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.remove_suffix(1);
    return toUtf8(text);
}

}  // namespace loader

}  // namespace db
