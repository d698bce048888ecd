#pragma once

// What the Windows tests of the client library share: the folders of the test layout, the
// fake gds32.dll's log, scoped changes to the process (environment, current folder), and a
// program run as a child process.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wintest {

/// The folder of the running test program.
[[nodiscard]] std::filesystem::path programFolder();
/// A folder of the test layout beside the program's: "client", "interbase", "search".
[[nodiscard]] std::filesystem::path layoutFolder(const std::string& name);

/// The file a module of this process was loaded from, or empty when none of that name is
/// loaded.
[[nodiscard]] std::filesystem::path loadedModule(const wchar_t* name);
/// Unloads every gds32.dll of the process, which the program itself never does, so that
/// the next load searches again.
void unloadClientLibraries();

/// The system's text for an error code, as FormatMessageW gives it, without its line end.
[[nodiscard]] std::string systemErrorText(unsigned long code);

/// Sets an environment variable of the process (nullopt removes it) until it goes.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::optional<std::wstring>& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* m_name;
    std::optional<std::wstring> m_old;
};

/// Makes a folder the current one until it goes.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::filesystem::path& folder);
    ~ScopedCurrentFolder();
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    std::filesystem::path m_old;
};

/// A fresh folder under the temporary folder, removed with its content.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return m_path; }

private:
    std::filesystem::path m_path;
};

/// What a program run to its end wrote and returned.
struct ProcessOutput {
    unsigned long exitCode = 0;
    std::string out;  ///< stdout, as written
    std::string err;  ///< stderr, as written
};

/// Runs a program with its arguments (passed as the C runtime splits a command line) in a
/// folder, without a console of its own, stdin empty and stdout and stderr written to files
/// that are read once it has ended; returns then. The program inherits this process's environment.
[[nodiscard]] ProcessOutput runProgram(const std::filesystem::path& program,
                                       const std::vector<std::wstring>& arguments,
                                       const std::filesystem::path& folder);

/// One call as the fake gds32.dll logged it: the entry point and its fields.
struct LoggedCall {
    std::string name;
    std::map<std::string, std::vector<std::string>> fields;  // a field may repeat
    /// The field's first value, or "" when the call has none.
    [[nodiscard]] std::string operator[](const std::string& field) const;
};

/// The fake's log and script for one test: a temporary folder, with both variables set.
class FakeClientSession {
public:
    /// script: the fake's answers, one rule a line.
    explicit FakeClientSession(const std::string& script = {});
    /// Every call logged so far; with a name, only the calls of that entry point.
    [[nodiscard]] std::vector<LoggedCall> calls(const std::string& name = {}) const;

private:
    TempFolder m_folder;
    ScopedVariable m_log;
    ScopedVariable m_script;
};

}  // namespace wintest
