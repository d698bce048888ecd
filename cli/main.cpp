// tornavel-cli: checks the generators of a company database against their tables, and resets
// them with the window's own run, from a terminal or a script.
#include "commands.h"
#include "report.h"

#include "db/errors.h"
#include "db/settings.h"
#include "resync/company_database.h"

#include <fmt/format.h>
#include <langinfo.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr const char* exitCodeHelp =
    "Exit codes:\n"
    "  0   nothing behind and nothing failed (fix: went through the whole list)\n"
    "  1   check: at least one generator is behind its data\n"
    "  2   the database could not be opened, or a table failed\n"
    "  64  the command line is wrong\n"
    "  130 interrupted (SIGINT, SIGTERM, SIGHUP): stopped between two tables, each table\n"
    "      before committed; a second signal ends the program at once\n"
    "\n"
    "The connection settings are read from ../etc/tornavel/tornavel.conf beside the program,\n"
    "the same file the window reads.";

// The client library takes file names in the locale's character set; with a locale that is
// not UTF-8 (or none set), a non-ASCII path would reach it garbled.
void useUtf8FileNames() {
    std::setlocale(LC_ALL, "");
    if (std::string_view(nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::filesystem::path executableDir(const char* argv0) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return self.parent_path();
    return std::filesystem::absolute(argv0).parent_path();
}

// The window names a file by its full path, as its dialog gives it. A relative path given here
// names a file of the current folder, so it is made full too: the server would read it from
// its own folder. A name that is no file here (an alias, "host:path") stays as given.
std::string databaseName(const std::string& argument) {
    const std::filesystem::path path(argument);
    std::error_code error;
    if (path.is_relative() && std::filesystem::exists(path, error))
        return std::filesystem::absolute(path, error).lexically_normal().string();
    return argument;
}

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

// Ctrl-C and the like stop a command between two tables. Installed before the connect and
// again after it: the Firebird engine puts in handlers of its own once it has opened a
// database, and those would shut the engine down under the running command.
void catchStopSignals() {
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;  // a client call in progress goes on to its end
        sigaction(number, &action, nullptr);
    }
}

// "[37/110] CARI_HAREKET" on stderr, rewritten in place; only when stderr is a terminal, so
// that a pipe or a log never gets it.
class ProgressLine {
public:
    ProgressLine() : m_enabled(isatty(STDERR_FILENO) == 1) {}
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(int position, int count, std::string_view table) {
        if (!m_enabled) return;
        fmt::print(stderr, "\r\x1b[K[{}/{}] {}", position, count, table);
        std::fflush(stderr);
        m_shown = true;
    }
    void clear() {
        if (!m_shown) return;
        fmt::print(stderr, "\r\x1b[K");
        std::fflush(stderr);
        m_shown = false;
    }

private:
    bool m_enabled;
    bool m_shown = false;
};

void runCommand(cli::Report& report, const std::filesystem::path& settingsFile,
                const cli::Progress& progress) {
    resync::CompanyDatabase company(settingsFile);
    catchStopSignals();
    try {
        company.open(databaseName(report.database));
    } catch (const db::Error& error) {
        report.failure = cli::displayMessage(error.what());
        return;
    }
    report.attachedAs = company.database().name();
    catchStopSignals();  // again: the engine may have put in its own

    const cli::Hooks hooks{progress, [] { return s_stopSignal != 0; }};
    cli::CommandResult result = report.command == "check"
                                    ? cli::checkGenerators(company, hooks)
                                    : cli::fixGenerators(company, report.fix, hooks);
    report.rows = std::move(result.rows);
    report.failure = std::move(result.failure);
    report.interrupted = result.interrupted;
    // Leaving: the transaction ends by a rollback of nothing (a fix has committed each table),
    // then the database is detached.
}

}  // namespace

int main(int argc, char** argv) {
    useUtf8FileNames();

    CLI::App app(
        "Checks the generators of a Tornavel company database against the largest ID "
        "of their tables, and resets them.",
        "tornavel-cli");
    app.set_version_flag("--version", "tornavel-cli " TORNAVEL_VERSION);
    app.require_subcommand(1);
    app.fallthrough();
    app.footer(exitCodeHelp);

    bool json = false;
    app.add_flag("--json", json, "Print a JSON report: one object per generator and a summary");

    cli::Report report;
    CLI::App* check = app.add_subcommand(
        "check", "Report each generator as ok, behind or ahead of its table; change nothing");
    check->add_option("DATABASE", report.database, "The company database file")->required();
    CLI::App* fix = app.add_subcommand(
        "fix", "Set each generator to its table's largest ID, committing after each table");
    fix->add_option("DATABASE", report.database, "The company database file")->required();
    fix->add_flag("--dry-run", report.fix.dryRun,
                  "Report what would be set; set and commit nothing");
    fix->add_flag("--only-behind", report.fix.onlyBehind,
                  "Raise only the generators that are behind; never lower one");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? cli::exitOk : cli::exitUsage;
    }
    report.command = check->parsed() ? "check" : "fix";

    {
        ProgressLine progressLine;
        runCommand(report, db::settingsFile(executableDir(argv[0])),
                   [&progressLine](int position, int count, std::string_view table) {
                       progressLine.show(position, count, table);
                   });
    }

    const std::string output = json                        ? cli::formatJson(report)
                               : report.attachedAs.empty() ? std::string()
                                                           : cli::formatText(report);
    // A report that cannot be written (a full disk) must not pass for a good one.
    const bool written = std::fwrite(output.data(), 1, output.size(), stdout) == output.size() &&
                         std::fflush(stdout) == 0;
    if (!report.failure.empty()) fmt::print(stderr, "{}\n", report.failure);
    if (!written) {
        fmt::print(stderr, "Cannot write the report: {}\n", std::strerror(errno));
        return cli::exitFailed;
    }
    return cli::exitCode(report);
}
