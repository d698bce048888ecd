#include "console.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <string_view>
#include <system_error>

namespace cli {

namespace {

// The signal that asked the program to stop; 0 while none came.
volatile std::sig_atomic_t s_stopSignal = 0;

extern "C" void onStopSignal(int number) {
    if (s_stopSignal != 0) {
        // Asked twice: end at once, as without a handler.
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    s_stopSignal = number;
}

}  // namespace

// The client library takes file names in the locale's character set; with a locale that is
// not UTF-8 (or none set), a non-ASCII path would reach it garbled.
void prepareConsole() {
    std::setlocale(LC_ALL, "");
    if (std::string_view(nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::filesystem::path executableDir() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return self.parent_path();
    return std::filesystem::current_path(error);
}

std::string databaseName(const std::string& argument) {
    const std::filesystem::path path(argument);
    std::error_code error;
    if (path.is_relative() && std::filesystem::exists(path, error))
        return std::filesystem::absolute(path, error).lexically_normal().string();
    return argument;
}

void catchStopRequests() {
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;  // a client call in progress goes on to its end
        sigaction(number, &action, nullptr);
    }
}

bool stopRequested() noexcept {
    return s_stopSignal != 0;
}

void commandFinished() noexcept {}

bool stderrIsTerminal() noexcept {
    return isatty(STDERR_FILENO) == 1;
}

// rename(2) replaces the old name's file atomically.
void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::rename(from, to);
}

}  // namespace cli
