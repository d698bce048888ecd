// tornavel-cli: checks the generators of a company database against their tables, and resets
// them with the window's own run, from a terminal or a script.
#include "commands.h"
#include "report.h"

#include "db/errors.h"
#include "db/settings.h"
#include "db/text.h"
#include "resync/company_database.h"

#include "console.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace {

#ifdef _WIN32
constexpr const char* stopRequests = "Ctrl-C, Ctrl-Break, the console closing";
constexpr const char* settingsPlaces =
    "The connection settings are read from %APPDATA%\\Tornavel\\tornavel.conf when it exists,\n"
    "else from tornavel.conf beside the program.";
#else
constexpr const char* stopRequests = "SIGINT, SIGTERM, SIGHUP";
constexpr const char* settingsPlaces =
    "The connection settings are read from $XDG_CONFIG_HOME/tornavel/tornavel.conf (by default\n"
    "~/.config/tornavel/tornavel.conf) when it exists, else from the installed one that the\n"
    "window reads too: /etc/tornavel/tornavel.conf for a program in /usr/bin,\n"
    "PREFIX/etc/tornavel/tornavel.conf for a program in PREFIX/bin.";
#endif

std::string exitCodeHelp() {
    return fmt::format(
        "Exit codes:\n"
        "  0   nothing behind and nothing failed (fix: went through the whole list)\n"
        "  1   check: at least one generator is behind its data\n"
        "  2   the database could not be opened, or a table failed\n"
        "  64  the command line is wrong\n"
        "  130 interrupted ({}): stopped between two tables, each table\n"
        "      before committed; a second request ends the program at once\n"
        "\n"
        "{}",
        stopRequests, settingsPlaces);
}

// "[37/110] CARI_HAREKET" on stderr, rewritten in place; only when stderr is a terminal, so
// that a pipe or a log never gets it.
class ProgressLine {
public:
    ProgressLine() : m_enabled(cli::stderrIsTerminal()) {}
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
    cli::catchStopRequests();
    try {
        company.open(cli::databaseName(report.database));
    } catch (const db::Error& error) {
        report.failure = cli::displayMessage(error.what());
        return;
    }
    // The name as the client took it: on Windows in the ANSI code page, which the report,
    // UTF-8 like every text it shows, must not carry as it is.
    report.attachedAs = db::toDisplayText(company.database().name());
    cli::catchStopRequests();  // again: the engine may have put in its own

    const cli::Hooks hooks{progress, [] { return cli::stopRequested(); }};
    cli::CommandResult result = report.command == "check"
                                    ? cli::checkGenerators(company, hooks)
                                    : cli::fixGenerators(company, report.fix, hooks);
    report.rows = std::move(result.rows);
    report.failure = std::move(result.failure);
    report.interrupted = result.interrupted;
    // Leaving: the transaction ends by a rollback of nothing (a fix has committed each table),
    // then the database is detached.
}

// The command line as UTF-8 texts, the program's name first.
int run(int argc, char** argv) {
    cli::prepareConsole();

    CLI::App app(
        "Checks the generators of a Tornavel company database against the largest ID "
        "of their tables, and resets them.",
        "tornavel-cli");
    app.set_version_flag("--version", "tornavel-cli " TORNAVEL_VERSION);
    app.require_subcommand(1);
    app.fallthrough();
    app.footer(exitCodeHelp());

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
        runCommand(report, db::settingsFile(cli::executableDir()),
                   [&progressLine](int position, int count, std::string_view table) {
                       progressLine.show(position, count, table);
                   });
    }

    cli::commandFinished();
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

}  // namespace

#ifdef _WIN32
#include <windows.h>

// Windows hands the arguments over as UTF-16; CLI11 and the rest take UTF-8.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> texts;
    for (int i = 0; i < argc; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), size, nullptr, nullptr);
        texts.push_back(std::move(text));
    }
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return run(argc, pointers.data());
}
#else
int main(int argc, char** argv) {
    return run(argc, argv);
}
#endif
