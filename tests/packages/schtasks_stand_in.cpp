// A stand-in for schtasks.exe and icacls.exe, put into the Wine prefix's system32 under both names
// by windows_test.sh (Wine's own schtasks cannot create a daily task, and Wine keeps no ACLs): it
// appends its own name ("schtasks", "icacls"), then each argument it was given, as
// CommandLineToArgvW splits its command line (as both programs do), one a line in UTF-8, and a
// line "--" to the file named by STAND_IN_CALLS (a Windows name).
// As schtasks, /Create keeps the task's command (/TR) beside that file (STAND_IN_CALLS.task); /Run
// then runs it as Task Scheduler starts a task (CreateProcess of the command as it stands,
// without a console window), waits for it and appends "exit N" with its exit code before the
// "--". As icacls, /save FILE writes the folder's name and an ACL in SDDL into FILE in UTF-16, as
// icacls does: STAND_IN_ACL when set, else the one the installer asks for.
// Its own exit code is 0, or 5 (access denied) when an argument is STAND_IN_FAIL.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

// The exit code of the command line run as it stands, or -1 when it could not be started.
long run(std::wstring command) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, 120000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

std::wstring variable(const wchar_t* name) {
    wchar_t value[4096] = {};
    const DWORD size = GetEnvironmentVariableW(name, value, 4096);
    return size > 0 && size < 4096 ? std::wstring(value, size) : std::wstring();
}

// The program's own file name without its folder and ".exe", in lower case.
std::wstring ownName() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    if (const std::size_t dot = name.rfind(L'.'); dot != std::wstring::npos) name.resize(dot);
    CharLowerW(name.data());
    return name;
}

// icacls /save: the folder's name, then its ACL, each line ending in CR LF, in UTF-16LE.
void saveAcl(const std::wstring& folder, const std::wstring& file) {
    std::wstring acl = variable(L"STAND_IN_ACL");
    if (acl.empty()) acl = L"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
    const std::wstring text =
        folder.substr(folder.find_last_of(L'\\') + 1) + L"\r\n" + acl + L"\r\n";
    if (FILE* saved = _wfopen(file.c_str(), L"wb")) {
        std::fwrite(text.data(), sizeof(wchar_t), text.size(), saved);
        std::fclose(saved);
    }
}

}  // namespace

int wmain() {
    const std::wstring name = variable(L"STAND_IN_CALLS");
    if (name.empty()) return 0;
    const std::wstring failing = variable(L"STAND_IN_FAIL");
    const std::wstring program = ownName();
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) return 0;
    std::string lines = utf8(program) + "\n";
    std::wstring task;
    bool runTask = false;
    int exitCode = 0;
    for (int i = 1; i < count; ++i) {
        lines += utf8(arguments[i]) + "\n";
        if (!failing.empty() && lstrcmpiW(arguments[i], failing.c_str()) == 0) exitCode = 5;
        if (program != L"schtasks") {
            if (lstrcmpiW(arguments[i], L"/save") == 0 && i + 1 < count)
                saveAcl(arguments[1], arguments[i + 1]);
            continue;
        }
        if (lstrcmpiW(arguments[i], L"/Run") == 0) runTask = true;
        if (lstrcmpiW(arguments[i], L"/TR") == 0 && i + 1 < count) task = arguments[i + 1];
    }
    LocalFree(arguments);
    const std::wstring taskFile = std::wstring(name) + L".task";
    if (!task.empty()) {
        if (FILE* kept = _wfopen(taskFile.c_str(), L"wb")) {
            std::fwrite(task.data(), sizeof(wchar_t), task.size(), kept);
            std::fclose(kept);
        }
    }
    if (runTask) {
        if (FILE* kept = _wfopen(taskFile.c_str(), L"rb")) {
            wchar_t buffer[4096] = {};
            const std::size_t read = std::fread(buffer, sizeof(wchar_t), 4095, kept);
            std::fclose(kept);
            lines += "exit " + std::to_string(run(std::wstring(buffer, read))) + "\n";
        }
    }
    lines += "--\n";
    if (FILE* calls = _wfopen(name.c_str(), L"ab")) {
        std::fwrite(lines.data(), 1, lines.size(), calls);
        std::fclose(calls);
    }
    return exitCode;
}
