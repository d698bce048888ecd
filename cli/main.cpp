// tornavel-cli: checks the generators of a company database against their tables, and resets
// them with the window's own run, from a terminal or a script.
#include "batch.h"
#include "paths.h"
#include "report.h"

#include "db/errors.h"
#include "db/settings.h"
#include "db/text.h"

#include "console.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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
        "With several databases, the worst of their codes (130 over 2 over 1 over 0).\n"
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

// The progress of several databases on one line: how many are done, and the table each one
// at work is on ("[3/20] a.fdb 37/110 CARI_HAREKET | b.fdb 12/110 ADRES").
class BatchProgress {
public:
    BatchProgress(ProgressLine& line, const std::vector<cli::Report>& reports)
        : m_line(line), m_reports(reports), m_atWork(reports.size()) {}

    void progress(std::size_t index, int position, int count, std::string_view table) {
        m_atWork[index] =
            fmt::format("{} {}/{} {}", fileName(m_reports[index].database), position, count, table);
        show();
    }
    void finished(std::size_t index) {
        m_atWork[index].clear();
        ++m_done;
        show();
    }

private:
    static std::string fileName(const std::string& path) {
        const std::size_t slash = path.find_last_of("/\\");
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    void show() {
        std::string text;
        for (const std::string& work : m_atWork) {
            if (work.empty()) continue;
            if (!text.empty()) text += " | ";
            text += work;
        }
        m_line.show(m_done, static_cast<int>(m_reports.size()), text);
    }

    ProgressLine& m_line;
    const std::vector<cli::Report>& m_reports;
    std::vector<std::string> m_atWork;
    int m_done = 0;
};

// A report that cannot be written (a full disk) must not pass for a good one.
bool write(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

int cannotWrite() {
    fmt::print(stderr, "Cannot write the report: {}\n", std::strerror(errno));
    return cli::exitFailed;
}

// One database named as it is: today's report, unchanged.
int runSingle(cli::Report report, bool json, const std::filesystem::path& settingsFile) {
    {
        ProgressLine progressLine;
        cli::runDatabase(report, settingsFile,
                         [&progressLine](int position, int count, std::string_view table) {
                             progressLine.show(position, count, table);
                         });
    }
    cli::commandFinished();
    const std::string output = json                        ? cli::formatJson(report)
                               : report.attachedAs.empty() ? std::string()
                                                           : cli::formatText(report);
    const bool written = write(output);
    if (!report.failure.empty()) fmt::print(stderr, "{}\n", report.failure);
    if (!written) return cannotWrite();
    return cli::exitCode(report);
}

// Several databases: a block per database in the order of the arguments, written as soon as
// it and every one before it are done, then the summary; or one JSON document at the end.
int runSeveral(const cli::Report& command, const std::vector<cli::DatabaseArgument>& databases,
               bool json, unsigned jobs, const std::filesystem::path& settingsFile) {
    std::vector<cli::Report> reports;
    for (const cli::DatabaseArgument& database : databases) {
        cli::Report report = command;
        report.database = database.path;
        report.failure = database.problem;
        reports.push_back(std::move(report));
    }
    std::vector<bool> done(reports.size(), false);
    std::size_t written = 0;
    bool writeFailed = false;
    {
        ProgressLine progressLine;
        BatchProgress progress(progressLine, reports);
        cli::BatchHooks hooks;
        hooks.progress = [&](std::size_t index, int position, int count, std::string_view table) {
            progress.progress(index, position, count, table);
        };
        hooks.finished = [&](std::size_t index) {
            done[index] = true;
            if (!json) {
                for (; written < reports.size() && done[written]; ++written) {
                    progressLine.clear();
                    const std::string block =
                        (written > 0 ? "\n" : "") + cli::formatBlock(reports[written]);
                    if (!write(block)) writeFailed = true;
                }
            }
            progress.finished(index);
        };
        cli::runDatabases(reports, jobs, settingsFile, hooks);
    }
    cli::commandFinished();
    const std::string output =
        json ? cli::formatJsonAll(reports) : "\n" + cli::formatSummary(reports);
    const bool outputWritten = write(output) && !writeFailed;
    // stderr carries what stopped each database, as for a single one, after its path.
    bool interrupted = false;
    for (const cli::Report& report : reports) {
        interrupted = interrupted || report.interrupted;
        if (!report.failure.empty() && !report.interrupted)
            fmt::print(stderr, "{}: {}\n", report.database, report.failure);
    }
    if (interrupted) fmt::print(stderr, "{}\n", resync::interruptedMessage);
    if (!outputWritten) return cannotWrite();
    return cli::worstExitCode(reports);
}

// What a command's own options asked for.
struct CommandLine {
    std::vector<std::string> paths;
    unsigned jobs = 0;
    bool discover = false;
    bool dryRun = false;
    bool onlyBehind = false;
    bool force = false;
    bool fullScan = false;

    // What the command does to each database.
    [[nodiscard]] resync::CompanyRunOptions options(cli::Command command) const {
        resync::CompanyRunOptions options;
        if (command == cli::Command::Fix)
            options.set = onlyBehind ? resync::SetPolicy::OnlyBehind : resync::SetPolicy::Always;
        options.dryRun = dryRun;
        options.force = command == cli::Command::Fix && force;
        options.discover = discover;
        options.keyRead = fullScan ? resync::KeyRead::FullScan : resync::KeyRead::Index;
        return options;
    }
};

// A command with the options that check and fix share: the databases, then its own flags,
// then --discover (with the command's own help), --full-scan and --jobs.
CLI::App* addCommand(CLI::App& app, CommandLine& line, const char* name, const char* description,
                     const char* discoverHelp,
                     const std::function<void(CLI::App&)>& addOwnFlags = {}) {
#ifdef _WIN32
    constexpr const char* pathHelp =
        "Company database files (* and ? match files), or folders standing for their *.fdb and "
        "*.gdb files";
#else
    constexpr const char* pathHelp =
        "Company database files, or folders standing for their *.fdb and *.gdb files";
#endif
    CLI::App* command = app.add_subcommand(name, description);
    command->add_option("PATH", line.paths, pathHelp)->required();
    if (addOwnFlags) addOwnFlags(*command);
    command->add_flag("--discover", line.discover, discoverHelp);
    command->add_flag("--full-scan", line.fullScan,
                      "Read every table's largest ID with select max(id), a read of every row, "
                      "instead of through the key's ascending index");
    command
        ->add_option("--jobs", line.jobs,
                     "Work on N databases at a time, each on its own connection (default: the "
                     "number of processors)")
        ->check(CLI::Range(1U, 1024U))
        ->option_text("N");
    return command;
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

    CommandLine line;
    CLI::App* check = addCommand(
        app, line, "check",
        "Report each generator as ok, behind or ahead of its table; change nothing",
        "Also the generators outside the list, paired with their tables from the database's "
        "triggers, identity columns and generator names");
    addCommand(
        app, line, "fix",
        "Set each generator to its table's largest ID, committing after each table. "
        "While others are attached to the database (or this user cannot see them), "
        "lower none and raise those behind by an atomic increment",
        "Then raise the generators outside the list that are behind their tables "
        "(never lower one); see check --discover",
        [&line](CLI::App& command) {
            command.add_flag("--dry-run", line.dryRun,
                             "Report what would be set, and how; set and commit nothing");
            command.add_flag("--only-behind", line.onlyBehind,
                             "Raise only the generators that are behind, by an atomic "
                             "increment; never lower one");
            command.add_flag(
                "--force", line.force,
                "Set every generator with SET GENERATOR as when nobody else is attached, "
                "lowering included, even while others are: keys they draw meanwhile are "
                "overwritten and their inserts can fail on duplicate keys (with --only-behind, "
                "still by increment)");
        });

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? cli::exitOk : cli::exitUsage;
    }
    cli::Report report;
    report.command = check->parsed() ? cli::Command::Check : cli::Command::Fix;
    report.options = line.options(report.command);

    const std::filesystem::path settingsFile = db::settingsFile(cli::executableDir());
    const cli::ExpandRules rules = cli::systemRules();
    if (cli::singleDatabase(line.paths, rules)) {
        report.database = line.paths.front();
        return runSingle(std::move(report), json, settingsFile);
    }
    const std::vector<cli::DatabaseArgument> databases = cli::expandArguments(line.paths, rules);
    return runSeveral(report, databases, json,
                      line.jobs > 0 ? line.jobs : cli::defaultJobs(databases.size()), settingsFile);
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
