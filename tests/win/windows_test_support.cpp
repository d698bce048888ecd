#include "windows_test_support.h"

#include <windows.h>

#include <array>
#include <chrono>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace wintest {

fs::path programFolder() {
    std::wstring file(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size()));
        if (length < file.size()) {
            file.resize(length);
            return fs::path(file).parent_path();
        }
        file.resize(file.size() * 2);
    }
}

fs::path layoutFolder(const std::string& name) {
    return programFolder().parent_path() / name;
}

fs::path loadedModule(const wchar_t* name) {
    const HMODULE module = GetModuleHandleW(name);
    if (module == nullptr) return {};
    std::array<wchar_t, 32768> file{};
    const DWORD length = GetModuleFileNameW(module, file.data(), static_cast<DWORD>(file.size()));
    return fs::path(std::wstring(file.data(), length));
}

void unloadClientLibraries() {
    while (const HMODULE module = GetModuleHandleW(L"gds32.dll")) FreeLibrary(module);
}

std::string systemErrorText(unsigned long code) {
    std::array<wchar_t, 1024> buffer{};
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                          buffer[length - 1] == L' '))
        --length;
    const int size = static_cast<int>(length);
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, buffer.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer.data(), size, text.data(), bytes, nullptr, nullptr);
    return text;
}

// ---- ScopedVariable, ScopedCurrentFolder, TempFolder ---------------------------------------

namespace {

std::optional<std::wstring> variable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

void setVariable(const wchar_t* name, const std::optional<std::wstring>& value) {
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
}

}  // namespace

ScopedVariable::ScopedVariable(const wchar_t* name, const std::optional<std::wstring>& value)
    : m_name(name), m_old(variable(name)) {
    setVariable(name, value);
}

ScopedVariable::~ScopedVariable() {
    setVariable(m_name, m_old);
}

ScopedCurrentFolder::ScopedCurrentFolder(const fs::path& folder) : m_old(fs::current_path()) {
    fs::current_path(folder);
}

ScopedCurrentFolder::~ScopedCurrentFolder() {
    std::error_code ignored;
    fs::current_path(m_old, ignored);
}

TempFolder::TempFolder()
    : m_path(fs::temp_directory_path() /
             ("tornavel-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
    fs::create_directories(m_path);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

// ---- The fake's log ---------------------------------------------------------------------

std::string LoggedCall::operator[](const std::string& field) const {
    const auto found = fields.find(field);
    return found == fields.end() || found->second.empty() ? std::string() : found->second.front();
}

FakeClientSession::FakeClientSession(const std::string& script)
    : m_log(L"TORNAVEL_FAKE_GDS32_LOG", (m_folder.path() / "calls.log").wstring()),
      m_script(L"TORNAVEL_FAKE_GDS32_SCRIPT", (m_folder.path() / "script.txt").wstring()) {
    std::ofstream(m_folder.path() / "script.txt", std::ios::binary) << script;
}

std::vector<LoggedCall> FakeClientSession::calls(const std::string& name) const {
    std::vector<LoggedCall> out;
    std::ifstream in(m_folder.path() / "calls.log", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        LoggedCall call;
        std::getline(fields, call.name, '\t');
        for (std::string field; std::getline(fields, field, '\t');) {
            const auto equals = field.find('=');
            call.fields[field.substr(0, equals)].push_back(field.substr(equals + 1));
        }
        if (name.empty() || call.name == name) out.push_back(std::move(call));
    }
    return out;
}

}  // namespace wintest
