// A stand-in for schtasks.exe, put into the Wine prefix's system32 by windows_test.sh (Wine's own
// schtasks cannot create a daily task): it appends each argument it was given, as
// CommandLineToArgvW splits its command line (as schtasks does), one a line in UTF-8, and a line
// "--" to the file named by STAND_IN_CALLS (a Windows name). /Create keeps the task's command
// (/TR) beside that file (STAND_IN_CALLS.task); /Run then runs it as Task Scheduler starts a
// task (CreateProcess of the command as it stands, without a console window), waits for it and
// appends "exit N" with its exit code before the "--". Its own exit code is 0.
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

}  // namespace

int wmain() {
    wchar_t name[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"STAND_IN_CALLS", name, MAX_PATH) == 0) return 0;
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) return 0;
    std::string lines;
    std::wstring task;
    bool runTask = false;
    for (int i = 1; i < count; ++i) {
        lines += utf8(arguments[i]) + "\n";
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
    if (FILE* calls = _wfopen(name, L"ab")) {
        std::fwrite(lines.data(), 1, lines.size(), calls);
        std::fclose(calls);
    }
    return 0;
}
