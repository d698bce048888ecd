#include "console.h"

#include "db/file_name.h"
#include "db/module_file.h"
#include "db/text.h"

#include <windows.h>

#include <atomic>
#include <system_error>

namespace cli {

namespace {

std::atomic<bool> s_stopRequested{false};
// Set once the command has stopped, so that a closing console may end the process.
HANDLE s_finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);

// Runs on a thread of its own. The first request is remembered and the command stops between
// two tables; a second one ends the process at once, as without a handler. A closing console
// ends the process as soon as this returns, so it waits for the command to stop, within the
// few seconds the system allows.
BOOL WINAPI onConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            return s_stopRequested.exchange(true) ? FALSE : TRUE;
        case CTRL_CLOSE_EVENT:
            s_stopRequested = true;
            WaitForSingleObject(s_finished, 4500);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void prepareConsole() {
    SetConsoleOutputCP(CP_UTF8);
    // The progress line rewrites itself with the terminal's escape sequences.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(error, &mode) != 0)
        SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::filesystem::path executableDir() {
    return db::moduleFile().parent_path();
}

std::string databaseName(const std::string& argument) {
    std::filesystem::path path = db::pathFromUtf8(argument);
    std::error_code error;
    if (path.is_relative() && std::filesystem::exists(path, error))
        path = std::filesystem::absolute(path, error).lexically_normal();
    return db::clientFileName(path);
}

void catchStopRequests() {
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool stopRequested() noexcept {
    return s_stopRequested.load();
}

void commandFinished() noexcept {
    SetEvent(s_finished);
}

bool stderrIsTerminal() noexcept {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// MoveFileExW with MOVEFILE_REPLACE_EXISTING replaces a file already there, which a plain
// rename (_wrename, MoveFileW) refuses; within one volume it is a rename of the directory entry,
// never a copy, so a reader finds the old file or the new one. WRITE_THROUGH returns only once
// the rename is on the disk.
void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
        0)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "MoveFileExW");
}

}  // namespace cli
