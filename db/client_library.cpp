#include "client_library.h"

#include "errors.h"
#include "internal/client_api.h"

#include <cerrno>
#include <string>

#ifdef _WIN32
#include "windows_calling_convention.h"

#include <windows.h>

#include <array>
#include <filesystem>
#include <string_view>
#include <vector>
#else
#include <dlfcn.h>
#endif

namespace db {

namespace {

#ifdef _WIN32
using LibraryHandle = HMODULE;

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
LibraryHandle loadFrom(const std::filesystem::path& file) {
    return LoadLibraryExW(file.c_str(), nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// A full path is loaded from there. A bare file name is looked for in the program's folder,
// then the system folder, then each absolute folder of PATH, and never in the current
// folder: a gds32.dll planted beside a document the user opens must not be loaded. Any other
// name would be found through the current folder, so it is not loaded at all.
LibraryHandle openLibrary(const std::string& name) {
    const std::filesystem::path file(toWide(name));
    const QuietLoadErrors quiet;
    if (file.is_absolute()) return loadFrom(file);
    if (file.empty() || file.has_parent_path()) return nullptr;
    if (LibraryHandle handle =
            LoadLibraryExW(file.c_str(), nullptr,
                           LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32))
        return handle;
    for (const std::filesystem::path& folder : pathFolders())
        if (folder.is_absolute())
            if (LibraryHandle handle = loadFrom(folder / file)) return handle;
    return nullptr;
}
void closeLibrary(LibraryHandle handle) {
    FreeLibrary(handle);
}
void* symbol(LibraryHandle handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(handle, name));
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
#else
using LibraryHandle = void*;
LibraryHandle openLibrary(const std::string& name) {
    return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void closeLibrary(LibraryHandle handle) {
    dlclose(handle);
}
void* symbol(LibraryHandle handle, const char* name) {
    return dlsym(handle, name);
}
// dlsym gives no error number of its own; a missing entry point is a function this
// system does not implement, and dlerror says which one.
int lastErrorCode() {
    return ENOSYS;
}
std::string lastErrorText() {
    const char* text = dlerror();
    return text != nullptr ? text : "";
}
#endif

template <typename Pointer>
void resolve(LibraryHandle handle, const char* name, ClientEntry<Pointer>& entry) {
    void* address = symbol(handle, name);
    if (address == nullptr) {
        const int code = lastErrorCode();
        const std::string description = lastErrorText();
        closeLibrary(handle);
        throw ClientError("System Error.  Code: " + std::to_string(code) + ".\r\n" + description);
    }
    entry = reinterpret_cast<Pointer>(address);
}

// Every entry point at once: a library that lacks one is not loaded at all.
ClientApi resolveAll(LibraryHandle handle) {
    ClientApi api;
    resolve(handle, "isc_attach_database", api.attach_database);
    resolve(handle, "isc_detach_database", api.detach_database);
    resolve(handle, "isc_database_info", api.database_info);
    resolve(handle, "isc_vax_integer", api.vax_integer);
    resolve(handle, "isc_start_multiple", api.start_multiple);
    resolve(handle, "isc_commit_retaining", api.commit_retaining);
    resolve(handle, "isc_rollback_transaction", api.rollback_transaction);
    resolve(handle, "isc_dsql_alloc_statement2", api.dsql_alloc_statement2);
    resolve(handle, "isc_dsql_prepare", api.dsql_prepare);
    resolve(handle, "isc_dsql_sql_info", api.dsql_sql_info);
    resolve(handle, "isc_dsql_describe", api.dsql_describe);
    resolve(handle, "isc_dsql_execute", api.dsql_execute);
    resolve(handle, "isc_dsql_fetch", api.dsql_fetch);
    resolve(handle, "isc_dsql_free_statement", api.dsql_free_statement);
    resolve(handle, "isc_dsql_execute_immediate", api.dsql_execute_immediate);
    resolve(handle, "isc_sqlcode", api.sqlcode);
    resolve(handle, "isc_sql_interprete", api.sql_interprete);
    resolve(handle, "fb_interpret", api.interpret);
    return api;
}

}  // namespace

// A loaded client library is never closed again: the embedded engine inside it keeps
// threads and exit handlers of its own that must outlive the last detach, so it stays
// mapped until the process ends.
struct ClientLibrary::Loaded {
    ClientApi api;
};

ClientLibrary::ClientLibrary(std::string fileName) : m_fileName(std::move(fileName)) {}

ClientLibrary::ClientLibrary(std::function<std::string()> fileNameSource)
    : m_fileName(defaultClientLibraryName), m_fileNameSource(std::move(fileNameSource)) {}

ClientLibrary::ClientLibrary(const ClientApi& table)
    : m_fileName("(substitute)"), m_loaded(std::make_unique<Loaded>(Loaded{table})) {}

ClientLibrary::~ClientLibrary() = default;
ClientLibrary::ClientLibrary(ClientLibrary&&) noexcept = default;
ClientLibrary& ClientLibrary::operator=(ClientLibrary&&) noexcept = default;

const ClientApi& ClientLibrary::api() {
    if (!m_loaded) {
        if (m_fileNameSource) m_fileName = m_fileNameSource();
        LibraryHandle handle = openLibrary(m_fileName);
        if (handle == nullptr) throw ClientError("Can't load library " + m_fileName + " ");
        m_loaded = std::make_unique<Loaded>(Loaded{resolveAll(handle)});
    }
    return m_loaded->api;
}

bool ClientLibrary::loaded() const noexcept {
    return m_loaded != nullptr;
}

}  // namespace db
