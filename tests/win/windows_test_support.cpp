/*
 * Gives the Windows tests their paths, scoped process changes, child processes and a readable form
 * of the fake library's log. The scoped classes and TempFolder make their change in the
 * constructor and undo it in the destructor, so nested objects unwind in reverse order. runProgram
 * and FakeClientSession build on them. Environment and current folder belong to the whole process,
 * so tests running side by side in it would disturb each other.
 */
#include "windows_test_support.h"

#include "db/module_file.h"

#include <windows.h>

#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace fs = std::filesystem;

namespace wintest {

fs::path programFolder() {
    return db::moduleFile().parent_path();
}

fs::path layoutFolder(const std::string& name) {
    return programFolder().parent_path() / name;
}

fs::path loadedModule(const wchar_t* name) {
    const HMODULE module = GetModuleHandleW(name);
    if (module == nullptr) return {};
    return db::moduleFile(module);
}

// GetModuleHandleW adds no reference, so each FreeLibrary drops one left by an earlier load, until
// the name is found no more.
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
    // This call only measures. The explicit size keeps a terminator out of the count, and an empty
    // message ends as an empty string.
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, buffer.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer.data(), size, text.data(), bytes, nullptr, nullptr);
    return text;
}

// ---- ScopedVariable, ScopedCurrentFolder, TempFolder ---------------------------------------

namespace {

std::optional<std::wstring> variable(const wchar_t* name) {
    // Counts the terminator: a variable set to abc gives 4 here, an empty one 1, and 0 means there
    // is none. The second call returns 3, so resize drops the extra character.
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

// m_old is read in the initializer list, before the body overwrites the variable. Only the pointer
// to the name is kept, so the name must outlive the object.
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
    // The error_code overload keeps a failed change from throwing out of a destructor, which would
    // end the program.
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

// ---- A child process -----------------------------------------------------------------------

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

[[noreturn]] void systemFailure(const std::string& what) {
    throw std::runtime_error(what + ": " + systemErrorText(GetLastError()));
}

// One argument as the C runtime's command-line splitting gives it back: quoted when it holds
// a blank, a quote or nothing; backslashes doubled only where a quote follows them.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    for (auto c = argument.begin();; ++c) {
        std::size_t backslashes = 0;
        for (; c != argument.end() && *c == L'\\'; ++c) ++backslashes;
        if (c == argument.end()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        out.append(*c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        out += *c;
    }
    return out + L'"';
}

// A file the child inherits as its stdout or stderr.
Handle outputFile(const fs::path& file) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    Handle handle(CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) {
        // unique_ptr skips its closer only for null, and INVALID_HANDLE_VALUE is not null, so it
        // is let go here before the throw.
        handle.release();
        systemFailure("CreateFileW " + file.string());
    }
    return handle;
}

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

ProcessOutput runProgram(const fs::path& program, const std::vector<std::wstring>& arguments,
                         const fs::path& folder) {
    std::wstring commandLine = quoted(program.wstring());
    for (const std::wstring& argument : arguments) commandLine += L" " + quoted(argument);

    // The child writes into files that are read once it has ended: this process stays on one
    // thread (a reader thread per pipe is what the 32-bit emulator now and then crashed in).
    const TempFolder streams;
    // Both handles are declared after the folder, so they close before it is removed, also when an
    // exception unwinds.
    Handle outWrite = outputFile(streams.path() / "stdout");
    Handle errWrite = outputFile(streams.path() / "stderr");
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherited, OPEN_EXISTING, 0, nullptr));
    if (input.get() == INVALID_HANDLE_VALUE) systemFailure("CreateFileW NUL");

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = outWrite.get();
    startup.hStdError = errWrite.get();
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into the command line, hence the mutable buffer. Without TRUE for
    // inheritance the child could not use the three stream handles.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup, &started))
        systemFailure("CreateProcessW " + program.string());
    const Handle process(started.hProcess);
    const Handle thread(started.hThread);
    outWrite.reset();
    errWrite.reset();

    // The exit code and the files are final only after this wait. It has no timeout, so a program
    // that hangs holds the caller too.
    WaitForSingleObject(process.get(), INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.get(), &exitCode);
    ProcessOutput output;
    output.exitCode = exitCode;
    output.out = fileText(streams.path() / "stdout");
    output.err = fileText(streams.path() / "stderr");
    return output;
}

// ---- The fake's log ---------------------------------------------------------------------

std::string LoggedCall::operator[](const std::string& field) const {
    const auto found = fields.find(field);
    return found == fields.end() || found->second.empty() ? std::string() : found->second.front();
}

// Members are built in the order of their declaration: the folder exists before the variables name
// files in it, and both variables are restored before it goes.
FakeClientSession::FakeClientSession(const std::string& script)
    : m_log(L"TORNAVEL_FAKE_GDS32_LOG", (m_folder.path() / "calls.log").wstring()),
      m_script(L"TORNAVEL_FAKE_GDS32_SCRIPT", (m_folder.path() / "script.txt").wstring()) {
    // The temporary stream closes at the end of this statement, so the script is written out
    // before the constructor returns.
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
            // The first equals sign splits, so a value may hold more of them: a=1 and a=2 on one
            // line give a the values 1 and 2. Without one, npos + 1 wraps to 0 and the whole field
            // becomes both key and value.
            const auto equals = field.find('=');
            call.fields[field.substr(0, equals)].push_back(field.substr(equals + 1));
        }
        if (name.empty() || call.name == name) out.push_back(std::move(call));
    }
    return out;
}

}  // namespace wintest
