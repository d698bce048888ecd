// tornavel-cli: checks the generators of a company database against their tables, and resets
// them with the window's own run, from a terminal or a script.
#include "batch.h"
#include "monitoring.h"
#include "paths.h"
#include "report.h"

#include "db/errors.h"
#include "db/settings.h"
#include "db/text.h"

#include "console.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
        "  2   the database could not be opened, a table failed, or a key column has no\n"
        "      keys left (its generator past its limit, or its largest key at it)\n"
        "  3   a generator's keys are near their column's limit (--keys-used-warning),\n"
        "      nothing behind and nothing failed\n"
        "  4   a database did not answer or finish within --timeout\n"
        "  64  the command line is wrong\n"
        "  130 interrupted ({}): stopped between two tables, each table\n"
        "      before committed; a second request ends the program at once\n"
        "With several databases, the worst of their codes (130 over 2 over 4 over 1 over 3 over\n"
        "0). With --nagios, the Monitoring Plugins' codes instead: 0 OK, 1 WARNING (a key near\n"
        "its limit), 2 CRITICAL (behind, failed, not opened, timed out, no keys left, or a key\n"
        "at --keys-used-critical), 3 UNKNOWN (interrupted, or a wrong command line).\n"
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

// Where the report goes besides the terminal, as the command line asked.
struct Output {
    bool json = false;
    bool nagios = false;      // one Monitoring Plugins line instead of the report
    std::string metricsFile;  // UTF-8; empty: none
};

// The metrics file, when asked for: the figures of every database, or of an interrupted
// command only its exit code and the time (the figures of a part would pass for the whole);
// its failure is said on stderr and counts as a failed command. Returns the exit code.
int writeMetrics(const std::vector<cli::Report>& reports, const Output& output, int code) {
    const bool interrupted =
        std::any_of(reports.begin(), reports.end(),
                    [](const cli::Report& report) { return report.interrupted; });
    if (output.metricsFile.empty()) return code;
    try {
        cli::writeFileWhole(db::pathFromUtf8(output.metricsFile),
                            interrupted ? cli::formatRunMetrics(cli::exitInterrupted,
                                                                std::chrono::system_clock::now())
                                        : cli::formatMetrics(reports));
    } catch (const std::runtime_error& error) {
        fmt::print(stderr, "{}\n", error.what());
        return code == cli::exitInterrupted ? code : cli::exitFailed;
    }
    return code;
}

// The --metrics-file of a command line that could not be read, taken as CLI11 takes it
// ("--metrics-file PATH" or "--metrics-file=PATH", before "--"); empty when there is none.
std::string metricsFileOf(int argc, char** argv) {
    constexpr std::string_view option = "--metrics-file";
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") break;
        if (argument == option && i + 1 < argc && argv[i + 1][0] != '-') {
            file = argv[++i];
        } else if (argument.starts_with(option) && argument[option.size()] == '=') {
            file = argument.substr(option.size() + 1);
        }
    }
    return file;
}

// A command line that cannot run still replaces the metrics file, when it names one, with its
// exit code and the time: the figures of an earlier run would pass for this one's.
void writeUsageMetrics(int argc, char** argv) {
    const std::string file = metricsFileOf(argc, argv);
    if (file.empty()) return;
    try {
        cli::writeFileWhole(
            db::pathFromUtf8(file),
            cli::formatRunMetrics(cli::exitUsage, std::chrono::system_clock::now()));
    } catch (const std::runtime_error& error) {
        fmt::print(stderr, "{}\n", error.what());
    }
}

// --nagios: the one line and the plugin's exit code; a metrics file that cannot be written
// makes the check UNKNOWN.
int finishNagios(const std::vector<cli::Report>& reports, const Output& output) {
    cli::PluginOutput plugin = cli::formatNagios(reports);
    if (writeMetrics(reports, output, cli::exitOk) != cli::exitOk) {
        plugin.state = cli::PluginState::Unknown;
        plugin.line = cli::nagiosUnknown("cannot write the metrics file " + output.metricsFile);
    }
    if (!write(plugin.line)) return static_cast<int>(cli::PluginState::Unknown);
    return static_cast<int>(plugin.state);
}

// One database named as it is: today's report, unchanged.
int runSingle(cli::Report report, const Output& out, const std::filesystem::path& settingsFile) {
    const bool json = out.json;
    {
        ProgressLine progressLine;
        cli::runDatabase(report, settingsFile,
                         [&progressLine](int position, int count, std::string_view table) {
                             progressLine.show(position, count, table);
                         });
    }
    report.checkedAt = std::chrono::system_clock::now();
    cli::commandFinished();
    if (out.nagios) return finishNagios({report}, out);
    const std::string output = json                        ? cli::formatJson(report)
                               : report.attachedAs.empty() ? std::string()
                                                           : cli::formatText(report);
    const bool written = write(output);
    if (!report.failure.empty()) fmt::print(stderr, "{}\n", report.failure);
    if (!written) return cannotWrite();
    return writeMetrics({report}, out, cli::exitCode(report));
}

// Several databases: a block per database in the order of the arguments, written as soon as
// it and every one before it are done, then the summary; or one JSON document at the end.
int runSeveral(const cli::Report& command, const std::vector<cli::DatabaseArgument>& databases,
               const Output& out, unsigned jobs, const std::filesystem::path& settingsFile) {
    const bool json = out.json;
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
            if (!json && !out.nagios) {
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
    if (out.nagios) return finishNagios(reports, out);
    const std::string output =
        json ? cli::formatJsonAll(reports) : "\n" + cli::formatSummary(reports);
    const bool outputWritten = write(output) && !writeFailed;
    // stderr carries what stopped each database, as for a single one, after its path.
    bool interrupted = false;
    for (const cli::Report& report : reports) {
        interrupted = interrupted || report.interrupted;
        if (report.timedOut)
            fmt::print(stderr, "{}\n", report.failure);  // it names the database
        else if (!report.failure.empty() && !report.interrupted)
            fmt::print(stderr, "{}: {}\n", report.database, report.failure);
    }
    if (interrupted) fmt::print(stderr, "{}\n", resync::interruptedMessage);
    if (!outputWritten) return cannotWrite();
    return writeMetrics(reports, out, cli::worstExitCode(reports));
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
    double keysUsedWarning = 85.0;
    double keysUsedCritical = 95.0;
    unsigned timeout = 0;  // seconds; 0: none
    bool nagios = false;
    std::string metricsFile;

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
                     "number of processors; at least 8 when a database is on another machine)")
        ->check(CLI::Range(1U, 1024U))
        ->option_text("N");
    command
        ->add_option("--keys-used-warning", line.keysUsedWarning,
                     "Warn of a generator whose keys have used this much of their key column's "
                     "positive range (default 85; exit code 3)")
        ->check(CLI::Range(0.0, 100.0))
        ->default_str("85")
        ->option_text("PERCENT");
    command
        ->add_option("--keys-used-critical", line.keysUsedCritical,
                     "Under --nagios, CRITICAL for a generator whose keys have used this much of "
                     "their key column's positive range (default 95)")
        ->check(CLI::Range(0.0, 100.0))
        ->default_str("95")
        ->option_text("PERCENT");
    command
        ->add_option("-t,--timeout", line.timeout,
                     "Give each database at most this long, from its open to the end of its "
                     "run: the attach waits no longer, a statement still running then is "
                     "cancelled, and the database is reported as timed out (exit code 4; "
                     "CRITICAL under --nagios)")
        ->check(CLI::Range(1U, 86400U))
        ->option_text("SECONDS");
    command
        ->add_option("--metrics-file", line.metricsFile,
                     "Also write the figures for Prometheus (node_exporter's textfile "
                     "collector) to PATH, replacing it whole")
        ->option_text("PATH");
    return command;
}

// The command line as UTF-8 texts, the program's name first.
int run(int argc, char** argv) {
    cli::prepareConsole();
    // From the start: a request that comes before the first table stops the command there.
    cli::catchStopRequests();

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
        "triggers, identity columns and generator names",
        [&line](CLI::App& command) {
            command.add_flag("--nagios", line.nagios,
                             "Print one line for a monitoring system (Nagios, Icinga, Zabbix, "
                             "Checkmk) and exit 0 OK, 1 WARNING, 2 CRITICAL or 3 UNKNOWN");
        });
    addCommand(
        app, line, "fix",
        "Set each generator to its table's largest ID: raise one behind by an atomic "
        "increment, leave one already right alone, and lower one ahead only while nobody else "
        "is attached (looking again and reading its table again just before), committing "
        "after each. While others are attached (or this user cannot see them), lower none but "
        "a generator past its key column's limit",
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
                "Set every generator with SET GENERATOR as the window does, lowering "
                "included, whoever is attached: keys others draw meanwhile are overwritten and "
                "their inserts can fail on duplicate keys (with --only-behind, still by "
                "increment)");
        });

    // A monitoring system reads stdout and the plugin's codes, even of a wrong command line.
    const bool asPlugin = std::any_of(argv + 1, argv + argc, [](const char* argument) {
        return std::string_view(argument) == "--nagios";
    });
    try {
        app.parse(argc, argv);
        if (line.nagios && json) throw CLI::ExcludesError("--nagios", "--json");
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() != 0) writeUsageMetrics(argc, argv);
        if (asPlugin && error.get_exit_code() != 0) {
            write(cli::nagiosUnknown(error.what()));
            return static_cast<int>(cli::PluginState::Unknown);
        }
        const int code = app.exit(error);
        return code == 0 ? cli::exitOk : cli::exitUsage;
    }
    cli::Report report;
    report.command = check->parsed() ? cli::Command::Check : cli::Command::Fix;
    report.options = line.options(report.command);
    report.keysUsedWarning = line.keysUsedWarning;
    report.keysUsedCritical = line.keysUsedCritical;
    report.timeoutSeconds = static_cast<int>(line.timeout);
    const Output output{json, line.nagios, line.metricsFile};

    const std::filesystem::path settingsFile = db::settingsFile(cli::executableDir());
    const cli::ExpandRules rules = cli::systemRules();
    if (cli::singleDatabase(line.paths, rules)) {
        report.database = line.paths.front();
        return runSingle(std::move(report), output, settingsFile);
    }
    const std::vector<cli::DatabaseArgument> databases = cli::expandArguments(line.paths, rules);
    const bool remote = std::any_of(
        databases.begin(), databases.end(),
        [](const cli::DatabaseArgument& database) { return cli::onAnotherMachine(database.path); });
    return runSeveral(report, databases, output,
                      line.jobs > 0 ? line.jobs : cli::defaultJobs(databases.size(), remote),
                      settingsFile);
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
