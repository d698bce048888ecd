// tornavel_bench: times the resynchronisation run against the things it can be compared with,
// on the same database in the same state, and prints the figures. The database itself is made
// by tornavel-sample-database (scripts/bench).
//
//   tornavel_bench generators
//       prints how many tables of the list have a generator
//   tornavel_bench locale [calls]
//       prints what the client's locale switch costs per client call
//   tornavel_bench keys [--settings <file>] [--reps <n>] [--way index|full] <label>=<database name>
//   ...
//       times the check's reads (each generator and its table's largest ID, nothing set) in
//       this process, the largest IDs read through the key's index against max() for every
//       table, repetition by repetition in turn: the whole run, and the longest time between
//       two calls of the observer after a table (where the window pumps its input)
//   tornavel_bench floor-script
//       prints, as an isql-fb script, one EXECUTE BLOCK that reads every generator of the list
//       and its table's largest ID through the key's index (the link benchmark's floor)
//   tornavel_bench reads [--settings <file>] [--way batch|alone] <label>=<database name>
//       opens the database as the program does and reads every generator of the list and its
//       table's largest ID, nothing set: all in a few statements (resync::readGenerators), or
//       each alone as the run reads them; timed as a whole process by scripts/bench-link
//   tornavel_bench time [options] <label>=<database name> ...
//       times, for each database name (a plain path or "127.0.0.1:" and a path):
//         (a) the program's own run, resync::runResync with an observer that does not pump;
//         (b) isql-fb running the same statements (a select and a set per table), with a
//             commit after each table;
//         (c) a bare loop on the C API making the same client calls as (a);
//         (d) tornavel-cli fix, beside isql-fb running the statements it sends (the
//             generator's value is read too, for the report);
//         (e) tornavel-cli check, beside isql-fb running the statements it sends;
//       interleaved repetition by repetition, and prints min / median / max and the ratios.
//       Options: --settings <file> (the connection parameter lines), --reps <n>,
//       --isql <program>, --cli <tornavel-cli> (needed for d and e), --work <folder> (for
//       the isql-fb scripts), --rows <n> (only printed), --only <letters> (a subset of
//       "abcde"; by default all, d and e only with --cli), --no-count (no counted pass of
//       the run: under an instruction counter the run is then called exactly once per
//       repetition).
//
// Every measure of (a) and (c) attaches before its clock starts and detaches after it stops.
// isql-fb and tornavel-cli are timed as whole processes (start, attach, statements, exit);
// isql-fb's attach-and-exit time alone is printed beside it. Every pass sets each generator to
// the value it already holds, so each repetition starts from the same state.

#include "db/client_library.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/internal/client_api.h"
#include "db/parameter_blocks.h"
#include "db/settings.h"
#include "db/statement.h"
#include "resync/batch_read.h"
#include "resync/company_database.h"
#include "resync/generator_list.h"
#include "resync/key_limits.h"
#include "resync/resync_run.h"
#include "sampledata/process.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---- (c): the bare loop on the C API --------------------------------------------------------

// Calls of the client library made by the bare loop during its last run.
long bareCalls = 0;

void checkBare(ISC_STATUS result, const ISC_STATUS* status) {
    ++bareCalls;
    if (result == 0) return;
    std::string text;
    std::vector<char> buffer(1024);
    const ISC_STATUS* vector = status;
    while (fb_interpret(buffer.data(), static_cast<unsigned>(buffer.size()), &vector) > 0) {
        if (!text.empty()) text += " / ";
        text += buffer.data();
    }
    throw std::runtime_error("client call failed: " + text);
}

// An attachment and its transaction made directly with the client library, with the same
// parameter blocks the program sends.
class BareConnection {
public:
    BareConnection(const std::string& name, const std::string& dpb, const std::string& tpb) {
        ISC_STATUS_ARRAY status{};
        checkBare(isc_attach_database(status, static_cast<short>(name.size()), name.c_str(),
                                      &m_database, static_cast<short>(dpb.size()), dpb.data()),
                  status);
        checkBare(isc_start_transaction(status, &m_transaction, 1, &m_database,
                                        static_cast<unsigned short>(tpb.size()), tpb.data()),
                  status);
    }
    ~BareConnection() {
        ISC_STATUS_ARRAY status{};
        if (m_transaction != 0) isc_rollback_transaction(status, &m_transaction);
        if (m_database != 0) isc_detach_database(status, &m_database);
    }
    BareConnection(const BareConnection&) = delete;
    BareConnection& operator=(const BareConnection&) = delete;

    isc_db_handle* database() { return &m_database; }
    isc_tr_handle* transaction() { return &m_transaction; }

private:
    isc_db_handle m_database = 0;
    isc_tr_handle m_transaction = 0;
};

// One pass over the list with the run's calls per table: allocate, prepare, ask the statement
// type, execute, fetch, close, drop, execute the generator statement directly, commit
// retaining. Returns each table's largest ID.
std::vector<std::int64_t> bareRun(BareConnection& connection, unsigned short dialect) {
    std::vector<std::int64_t> maxima;
    bareCalls = 0;
    ISC_STATUS_ARRAY status{};
    alignas(XSQLDA) char area[XSQLDA_LENGTH(1)];
    XSQLDA* output = reinterpret_cast<XSQLDA*>(area);
    alignas(8) char data[16];
    short indicator = 0;
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        if (entry.generator.empty()) continue;
        const std::string select = "select max(id) from " + std::string(entry.table);
        isc_stmt_handle statement = 0;
        checkBare(isc_dsql_alloc_statement2(status, connection.database(), &statement), status);
        std::memset(area, 0, sizeof area);
        output->version = SQLDA_VERSION1;
        output->sqln = 1;
        checkBare(isc_dsql_prepare(status, connection.transaction(), &statement, 0, select.c_str(),
                                   dialect, output),
                  status);
        const char item = isc_info_sql_stmt_type;
        char answer[16];
        checkBare(isc_dsql_sql_info(status, &statement, 1, &item, sizeof answer, answer), status);
        output->sqlvar[0].sqldata = data;
        output->sqlvar[0].sqlind = &indicator;
        checkBare(isc_dsql_execute(status, connection.transaction(), &statement, dialect, nullptr),
                  status);
        const ISC_STATUS fetched = isc_dsql_fetch(status, &statement, dialect, output);
        if (fetched != 100)
            checkBare(fetched, status);
        else
            ++bareCalls;
        std::int64_t largest = 0;
        if (fetched == 0 && indicator >= 0) {
            switch (output->sqlvar[0].sqltype & ~1) {
                case SQL_SHORT: {
                    std::int16_t v;
                    std::memcpy(&v, data, sizeof v);
                    largest = v;
                    break;
                }
                case SQL_LONG: {
                    std::int32_t v;
                    std::memcpy(&v, data, sizeof v);
                    largest = v;
                    break;
                }
                case SQL_INT64:
                    std::memcpy(&largest, data, sizeof largest);
                    break;
                default:
                    throw std::runtime_error("the bare loop reads integer IDs only");
            }
        }
        checkBare(isc_dsql_free_statement(status, &statement, DSQL_close), status);
        checkBare(isc_dsql_free_statement(status, &statement, DSQL_drop), status);
        const std::string setGenerator =
            "set generator " + std::string(entry.generator) + " TO " + std::to_string(largest);
        checkBare(
            isc_dsql_execute_immediate(status, connection.database(), connection.transaction(), 0,
                                       setGenerator.c_str(), dialect, nullptr),
            status);
        checkBare(isc_commit_retaining(status, connection.transaction()), status);
        maxima.push_back(largest);
    }
    return maxima;
}

// ---- (a): the program's own run --------------------------------------------------------------

// The real entry points, and how often each was called through the counting table.
db::ClientApi realApi;
std::map<std::string, long> apiCalls;

#define TORNAVEL_COUNTED(member)                        \
    table.member = [](auto... arguments) {              \
        ++apiCalls[#member];                            \
        return realApi.member.function()(arguments...); \
    }

// A table of entry points that forwards every call to the real one and counts it. Its own
// entries switch to the client's locale, as the program's do; it forwards to the real function
// directly, so each call switches once.
db::ClientApi countingApi() {
    db::ClientApi table;
    TORNAVEL_COUNTED(attach_database);
    TORNAVEL_COUNTED(detach_database);
    TORNAVEL_COUNTED(database_info);
    TORNAVEL_COUNTED(vax_integer);
    TORNAVEL_COUNTED(start_multiple);
    TORNAVEL_COUNTED(commit_retaining);
    TORNAVEL_COUNTED(rollback_transaction);
    TORNAVEL_COUNTED(dsql_alloc_statement2);
    TORNAVEL_COUNTED(dsql_prepare);
    TORNAVEL_COUNTED(dsql_sql_info);
    TORNAVEL_COUNTED(dsql_describe);
    TORNAVEL_COUNTED(dsql_execute);
    TORNAVEL_COUNTED(dsql_fetch);
    TORNAVEL_COUNTED(dsql_free_statement);
    TORNAVEL_COUNTED(dsql_execute_immediate);
    TORNAVEL_COUNTED(sqlcode);
    TORNAVEL_COUNTED(sql_interprete);
    TORNAVEL_COUNTED(interpret);
    return table;
}

#undef TORNAVEL_COUNTED

// The program's company database, opened on one database as the window opens it.
class ProgramConnection {
public:
    ProgramConnection(db::ClientLibrary library, const std::string& name,
                      const std::vector<std::string>& params)
        : m_company(std::move(library), [params] { return params; }) {
        // A retry would time another name than the one asked for.
        m_company.open(name, [](const std::string& retryName) {
            throw std::runtime_error("the direct attempt failed; not timing " + retryName);
        });
    }

    // The window's run, whose pump does nothing here.
    void run() {
        resync::RunObserver noPump;
        resync::runResync(m_company, noPump);
    }

    // Any run, heard by the observer given.
    void run(resync::RunObserver& observer, const resync::StepOptions& options) {
        resync::runResync(m_company, observer, options);
    }

    db::Transaction& transaction() { return m_company.transaction(); }

private:
    resync::CompanyDatabase m_company;
};

// ---- (b), (d), (e): isql-fb and tornavel-cli as whole processes -----------------------------

// Which statements an isql-fb script sends, per table with a generator.
enum class Statements {
    Run,    ///< the window's run: the select of the largest ID, the generator set, a commit
    Fix,    ///< tornavel-cli fix: the same, with the generator's value read after the select
    Check,  ///< tornavel-cli check: the select and the generator's value; nothing set
};

// What an administrator would type, with the value each select showed. DDL is not committed on
// its own (autoddl off), so a script that sets the generators has exactly one commit per
// table, as the run.
std::string isqlScript(Statements statements, const std::vector<std::int64_t>& maxima) {
    std::ostringstream script;
    script << "set autoddl off;\n";
    std::size_t index = 0;
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        if (entry.generator.empty()) continue;
        script << "select max(id) from " << entry.table << ";\n";
        if (statements != Statements::Run)
            script << "select gen_id(" << entry.generator << ", 0) from rdb$database;\n";
        if (statements != Statements::Check)
            script << "set generator " << entry.generator << " TO " << maxima.at(index)
                   << ";\ncommit;\n";
        ++index;
    }
    return script.str();
}

// Runs a program to its end; returns the wall time of the whole process, or throws with its
// output when it fails.
tools::ProcessResult runChecked(const std::vector<std::string>& args,
                                const std::vector<std::string>& environment = {}) {
    tools::ProcessResult result = tools::runProcess(args, {.environment = environment});
    if (result.exitCode != 0)
        throw std::runtime_error(args[0] + " " + args.back() + " failed (exit " +
                                 std::to_string(result.exitCode) + "): " + result.err + result.out);
    return result;
}

// isql-fb on a script with the program's user, password and character set.
double timeIsql(const std::string& isql, const std::string& database,
                const std::map<std::string, std::string>& settings,
                const std::filesystem::path& script) {
    return runChecked({isql, "-bail", "-q", "-ch", settings.at("lc_ctype"), "-user",
                       settings.at("user_name"), "-password", settings.at("password"), "-i",
                       script.string(), database})
        .elapsed.count();
}

// tornavel-cli with the settings file beside it: the user's configuration folder is an empty
// one, so a settings file of the user's own is never read instead.
class Cli {
public:
    Cli(std::string program, const std::filesystem::path& work)
        : m_program(std::move(program)),
          m_environment{"XDG_CONFIG_HOME=" + (work / "no-user-settings").string()} {
        std::filesystem::create_directories(work / "no-user-settings");
    }

    // Once, untimed: the command opens the database by the name given, with no retry.
    void checkAttach(const std::string& command, const std::string& database) const {
        const std::string report =
            runChecked({m_program, "--json", command, database}, m_environment).out;
        if (report.find("\"attached_as\": \"" + database + "\"") == std::string::npos)
            throw std::runtime_error("tornavel-cli " + command + " did not attach " + database +
                                     " directly:\n" + report);
    }

    [[nodiscard]] double time(const std::string& command, const std::string& database) const {
        return runChecked({m_program, command, database}, m_environment).elapsed.count();
    }

private:
    std::string m_program;
    std::vector<std::string> m_environment;
};

// ---- Figures -----------------------------------------------------------------------------------

struct Summary {
    double min = 0;
    double median = 0;
    double max = 0;
};

Summary summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    const double median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {samples.front(), median, samples.back()};
}

std::string format(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string format(const Summary& summary) {
    return format(summary.min, 1) + " / " + format(summary.median, 1) + " / " +
           format(summary.max, 1);
}

struct Options {
    std::filesystem::path settings;
    int repetitions = 7;
    std::string isql = "isql-fb";
    std::string cli;
    std::filesystem::path work = std::filesystem::temp_directory_path();
    std::string rows = "?";
    std::string measures;
    bool countCalls = true;
    std::string way;  // keys: "index" or "full" alone, else both
    std::vector<std::pair<std::string, std::string>> databases;  // label, name

    [[nodiscard]] bool wants(char measure) const {
        return measures.find(measure) != std::string::npos;
    }
};

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(std::string(argument) + " needs a value");
            return argv[++i];
        };
        if (argument == "--settings")
            options.settings = value();
        else if (argument == "--reps")
            options.repetitions = std::stoi(value());
        else if (argument == "--isql")
            options.isql = value();
        else if (argument == "--cli")
            options.cli = value();
        else if (argument == "--work")
            options.work = value();
        else if (argument == "--rows")
            options.rows = value();
        else if (argument == "--only")
            options.measures = value();
        else if (argument == "--way")
            options.way = value();
        else if (argument == "--no-count")
            options.countCalls = false;
        else if (const auto equals = argument.find('='); equals != std::string_view::npos)
            options.databases.emplace_back(argument.substr(0, equals), argument.substr(equals + 1));
        else
            throw std::runtime_error("unknown argument " + std::string(argument));
    }
    if (options.measures.empty()) options.measures = options.cli.empty() ? "abc" : "abcde";
    if (options.settings.empty()) throw std::runtime_error("--settings is required");
    if (options.databases.empty()) throw std::runtime_error("no database given");
    if (options.repetitions < 1) throw std::runtime_error("--reps must be at least 1");
    if ((options.wants('d') || options.wants('e')) && options.cli.empty())
        throw std::runtime_error("--cli is required for d and e");
    return options;
}

struct KindResult {
    std::string label;
    std::optional<Summary> a, b, b0, c;
    std::optional<Summary> cliFix, isqlFix, cliCheck, isqlCheck;
    double callsA = 0, callsC = 0, localCallsA = 0;
    std::optional<double> pairedAC;  // the median of (a)/(c) over the back-to-back pairs
};

std::optional<Summary> summaryOf(const std::vector<double>& samples) {
    return samples.empty() ? std::nullopt : std::optional<Summary>(summarise(samples));
}

KindResult timeKind(const Options& options, const std::string& label, const std::string& name,
                    const std::vector<std::string>& params) {
    const std::string dpb = db::buildDatabaseParameterBlock(params);
    const std::string tpb = db::buildTransactionParameterBlock(resync::programTransactionParams());
    std::map<std::string, std::string> settings;
    for (const std::string& line : params) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) settings[line.substr(0, equals)] = line.substr(equals + 1);
    }
    const double tables = static_cast<double>(resync::GeneratorCount);
    KindResult result;
    result.label = label;

    // Warm-up, untimed: one bare pass reads every maximum (and sets every generator to it, so
    // every timed pass below starts from the same generator values and writes the same ones),
    // then one counted pass of the program's run.
    std::vector<std::int64_t> maxima;
    {
        BareConnection connection(name, dpb, tpb);
        maxima = bareRun(connection, 3);
        result.callsC = static_cast<double>(bareCalls) / tables;
    }
    if (options.countCalls) {
        ProgramConnection connection(db::ClientLibrary(countingApi()), name, params);
        apiCalls.clear();
        connection.run();
        long local = 0, total = 0;
        for (const auto& [entry, count] : apiCalls) {
            (entry == "vax_integer" ? local : total) += count;
        }
        result.callsA = static_cast<double>(total) / tables;
        result.localCallsA = static_cast<double>(local) / tables;
    }

    auto scriptFile = [&](const std::string& kind, const std::string& text) {
        const std::filesystem::path file = options.work / (label + "-" + kind + ".sql");
        std::ofstream(file) << text;
        return file;
    };
    const std::filesystem::path runScript = scriptFile("run", isqlScript(Statements::Run, maxima));
    const std::filesystem::path fixScript = scriptFile("fix", isqlScript(Statements::Fix, maxima));
    const std::filesystem::path checkScript =
        scriptFile("check", isqlScript(Statements::Check, maxima));
    const std::filesystem::path empty = scriptFile("attach", "");
    const Cli cli(options.cli, options.work);
    if (options.wants('b')) timeIsql(options.isql, name, settings, runScript);
    if (options.wants('d')) cli.checkAttach("fix", name);
    if (options.wants('e')) cli.checkAttach("check", name);

    std::vector<double> a, b, b0, c, cliFix, isqlFix, cliCheck, isqlCheck;
    auto measureA = [&] {
        ProgramConnection connection(db::ClientLibrary(), name, params);
        const Clock::time_point start = Clock::now();
        connection.run();
        a.push_back(millisecondsSince(start));
    };
    auto measureC = [&] {
        BareConnection connection(name, dpb, tpb);
        const Clock::time_point start = Clock::now();
        bareRun(connection, 3);
        c.push_back(millisecondsSince(start));
    };
    // Two measures back to back, in turns first, so that each pair sees the same load on the
    // machine and its disk.
    auto pair = [](int repetition, const auto& first, const auto& second) {
        if (repetition % 2 == 0) {
            first();
            second();
        } else {
            second();
            first();
        }
    };
    for (int repetition = 0; repetition < options.repetitions; ++repetition) {
        pair(
            repetition,
            [&] {
                if (options.wants('a')) measureA();
            },
            [&] {
                if (options.wants('c')) measureC();
            });
        if (options.wants('b')) {
            b.push_back(timeIsql(options.isql, name, settings, runScript));
            b0.push_back(timeIsql(options.isql, name, settings, empty));
        }
        if (options.wants('d'))
            pair(
                repetition, [&] { cliFix.push_back(cli.time("fix", name)); },
                [&] { isqlFix.push_back(timeIsql(options.isql, name, settings, fixScript)); });
        if (options.wants('e'))
            pair(
                repetition, [&] { cliCheck.push_back(cli.time("check", name)); },
                [&] { isqlCheck.push_back(timeIsql(options.isql, name, settings, checkScript)); });
    }
    if (!a.empty() && !c.empty()) {
        std::vector<double> pairs;
        for (std::size_t i = 0; i < a.size(); ++i) pairs.push_back(a[i] / c[i]);
        result.pairedAC = summarise(pairs).median;
    }
    result.a = summaryOf(a);
    result.b = summaryOf(b);
    result.b0 = summaryOf(b0);
    result.c = summaryOf(c);
    result.cliFix = summaryOf(cliFix);
    result.isqlFix = summaryOf(isqlFix);
    result.cliCheck = summaryOf(cliCheck);
    result.isqlCheck = summaryOf(isqlCheck);
    return result;
}

int timeCommand(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    const std::vector<std::string> params = db::readConnectionSettings(options.settings);
    // Kept loaded for the whole run: the counting table forwards to its entry points.
    static db::ClientLibrary realLibrary;
    realApi = realLibrary.api();

    std::vector<KindResult> results;
    for (const auto& [label, name] : options.databases)
        results.push_back(timeKind(options, label, name, params));

    auto cell = [](const std::optional<Summary>& summary) {
        return summary ? format(*summary) : std::string("-");
    };
    auto ratio = [](const std::optional<Summary>& top, const std::optional<Summary>& bottom) {
        return top && bottom ? format(top->median / bottom->median, 2) + " (" +
                                   format(top->min / bottom->min, 2) + ")"
                             : std::string("-");
    };
    // The run against isql-fb's statements alone: its whole process less its start, attach
    // and exit.
    auto statementsRatio = [](const KindResult& result) {
        if (!result.a || !result.b || !result.b0) return std::string("-");
        return format(result.a->median / (result.b->median - result.b0->median), 2);
    };
    std::cout << "\nN = " << options.rows << " rows per table, " << resync::GeneratorCount
              << " tables with a generator, " << options.repetitions
              << " repetitions; times in ms, min / median / max; ratios of the medians (of the "
                 "minima); (a)/(c) pairs: the median ratio of the back-to-back runs\n\n"
              << "| connection | (a) Tornavel run | (b) isql-fb, whole process | (b0) isql-fb "
                 "attach+exit only | (c) bare C API loop | (a)/(b) | (a)/((b)-(b0)) | (a)/(c) | "
                 "(a)/(c) pairs | client calls per table (a) / (c) |\n"
              << "|---|---|---|---|---|---|---|---|---|---|\n";
    for (const KindResult& result : results) {
        std::cout << "| " << result.label << " | " << cell(result.a) << " | " << cell(result.b)
                  << " | " << cell(result.b0) << " | " << cell(result.c) << " | "
                  << ratio(result.a, result.b) << " | " << statementsRatio(result) << " | "
                  << ratio(result.a, result.c) << " | "
                  << (result.pairedAC ? format(*result.pairedAC, 2) : std::string("-")) << " | "
                  << format(result.callsA, 0) << " (+" << format(result.localCallsA, 0)
                  << " local) / " << format(result.callsC, 0) << " |\n";
    }
    if (options.wants('d') || options.wants('e')) {
        std::cout << "\n| connection, whole processes | (d) tornavel-cli fix | (bf) isql-fb, "
                     "fix's statements | (d)/(bf) | (d)/(b) | (e) tornavel-cli check | (bk) "
                     "isql-fb, check's statements | (e)/(bk) |\n"
                  << "|---|---|---|---|---|---|---|---|\n";
        for (const KindResult& result : results) {
            std::cout << "| " << result.label << " | " << cell(result.cliFix) << " | "
                      << cell(result.isqlFix) << " | " << ratio(result.cliFix, result.isqlFix)
                      << " | " << ratio(result.cliFix, result.b) << " | " << cell(result.cliCheck)
                      << " | " << cell(result.isqlCheck) << " | "
                      << ratio(result.cliCheck, result.isqlCheck) << " |\n";
        }
    }
    std::cout << "\n";
    // One line per connection kind for the growth table that scripts/bench assembles.
    for (const KindResult& result : results) {
        auto median = [](const std::optional<Summary>& summary) {
            return summary ? format(summary->median, 1) : std::string("-");
        };
        std::cout << "growth\t" << options.rows << "\t" << result.label << "\t" << median(result.a)
                  << "\t" << median(result.b) << "\t" << median(result.c) << "\n";
    }
    return 0;
}

// ---- the largest keys: through the index against max() --------------------------------------

// The longest time from the start of the run or one table's end to the next table's end: what
// the window's input waits at most, since it is pumped after each table.
class PumpGaps final : public resync::RunObserver {
public:
    void afterEntry(std::size_t, const resync::GeneratorEntry&,
                    const resync::StepResult& result) override {
        const Clock::time_point now = Clock::now();
        longest =
            std::max(longest, std::chrono::duration<double, std::milli>(now - m_last).count());
        m_last = now;
        if (result.readBy == resync::KeyRead::Index) ++byIndex;
    }
    double longest = 0;
    int byIndex = 0;

private:
    Clock::time_point m_last = Clock::now();
};

// The list's generators and their tables, as the batch read takes them.
std::vector<resync::GeneratorToRead> listToRead() {
    std::vector<resync::GeneratorToRead> list;
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        if (entry.generator.empty()) continue;
        list.push_back({std::string(entry.generator), {{std::string(entry.table), "ID"}}});
    }
    return list;
}

// The floor of a check across a link: everything it reads, in one statement. Every key of the
// benchmark's database is an INTEGER leading its primary key.
std::string floorScript() {
    std::string sql =
        "set term ^;\n"
        "execute block returns (n integer, g bigint, k bigint) as\n"
        "declare lo bigint;\n"
        "declare y bigint;\n"
        "declare t bigint;\n"
        "declare step bigint;\n"
        "declare up smallint;\n"
        "begin\n";
    int n = 0;
    for (const resync::GeneratorToRead& generator : listToRead()) {
        const resync::KeyedTable& table = generator.tables.front();
        sql += "  n = " + std::to_string(++n) + "; lo = null; step = 1; up = 1;\n" +
               resync::indexSearchLoop(table.table, table.column, 8) + "  k = lo;\n  g = gen_id(" +
               generator.generator + ", 0);\n  suspend;\n";
    }
    return sql + "end^\nset term ;^\n";
}

int readsCommand(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    if (options.databases.size() != 1) throw std::runtime_error("reads takes one database");
    const std::vector<std::string> params = db::readConnectionSettings(options.settings);
    ProgramConnection connection(db::ClientLibrary(), options.databases.front().second, params);
    const std::vector<resync::GeneratorToRead> list = listToRead();
    std::size_t failed = 0;
    if (options.way == "alone") {
        db::Statement statement(connection.transaction());
        resync::LargestKeyReader keys;
        const int dialect = connection.transaction().defaultDatabase().sqlDialect();
        for (const resync::GeneratorToRead& generator : list)
            failed +=
                resync::readGeneratorAlone(statement, keys, generator, dialect).failure ? 1 : 0;
    } else {
        for (const resync::GeneratorReading& reading :
             resync::readGenerators(connection.transaction(), list, resync::KeyRead::Index))
            failed += reading.failure ? 1 : 0;
    }
    std::cout << list.size() << " generators read, " << failed << " failed\n";
    return 0;
}

int keysCommand(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    const std::vector<std::string> params = db::readConnectionSettings(options.settings);
    // --way index or --way full: one way alone (for counting its instructions).
    std::vector<resync::KeyRead> ways;
    if (options.way != "full") ways.push_back(resync::KeyRead::Index);
    if (options.way != "index") ways.push_back(resync::KeyRead::FullScan);
    std::cout << "\n"
              << options.repetitions
              << " repetitions, the two ways in turn; ms, min / median / max\n\n"
              << "| database | way | check's reads, whole run | longest between two pumps | "
                 "tables read by index | run: index / full scan |\n"
              << "|---|---|---|---|---|---|\n";
    for (const auto& [label, name] : options.databases) {
        std::map<resync::KeyRead, std::vector<double>> runs;
        std::map<resync::KeyRead, std::vector<double>> gaps;
        std::map<resync::KeyRead, int> byIndex;
        for (int repetition = -1; repetition < options.repetitions; ++repetition) {
            for (const resync::KeyRead way : ways) {
                ProgramConnection connection(db::ClientLibrary(), name, params);
                const resync::StepOptions check{true, resync::SetPolicy::Never, false, way};
                PumpGaps observer;
                const Clock::time_point start = Clock::now();
                connection.run(observer, check);
                const double spent = millisecondsSince(start);
                if (repetition < 0) continue;  // warms the page cache and the connection
                runs[way].push_back(spent);
                gaps[way].push_back(observer.longest);
                byIndex[way] = observer.byIndex;
            }
        }
        const double ratio = ways.size() == 2
                                 ? summarise(runs[resync::KeyRead::Index]).median /
                                       summarise(runs[resync::KeyRead::FullScan]).median
                                 : 1;
        for (const resync::KeyRead way : ways) {
            std::cout << "| " << label << " | " << resync::keyReadName(way) << " | "
                      << format(summarise(runs[way])) << " | " << format(summarise(gaps[way]))
                      << " | " << byIndex[way] << " | "
                      << (way == resync::KeyRead::Index ? format(ratio, 3) : std::string("1"))
                      << " |\n";
        }
    }
    std::cout << "\n";
    return 0;
}

// ---- the key columns' types: what the one catalogue select costs ----------------------------

// The select that gives every generator its key column's type, as a check ends with it: every
// table's ID column, and with --discover every column of the user's tables; beside it the
// check's own reads of the same database just before, on the same new attachment.
int keyTypesCommand(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    const std::vector<std::string> params = db::readConnectionSettings(options.settings);
    std::cout << "\n"
              << options.repetitions << " repetitions; ms, min / median / max\n\n"
              << "| database | key types, ID columns | rows | key types, every column (--discover) "
                 "| rows | check's reads, whole run | ID columns / check |\n"
              << "|---|---|---|---|---|---|---|\n";
    for (const auto& [label, name] : options.databases) {
        std::vector<double> idColumns;
        std::vector<double> allColumns;
        std::vector<double> checks;
        std::size_t idRows = 0;
        std::size_t allRows = 0;
        // As a check pays it: a new attachment, the check's reads, then the select.
        for (int repetition = -1; repetition < options.repetitions; ++repetition) {
            ProgramConnection connection(db::ClientLibrary(), name, params);
            resync::RunObserver quiet;
            Clock::time_point start = Clock::now();
            connection.run(quiet, {true, resync::SetPolicy::Never, false, resync::KeyRead::Index});
            const double check = millisecondsSince(start);
            start = Clock::now();
            idRows = resync::readKeyColumnTypes(connection.transaction(), false).size();
            const double ids = millisecondsSince(start);
            start = Clock::now();
            allRows = resync::readKeyColumnTypes(connection.transaction(), true).size();
            const double all = millisecondsSince(start);
            if (repetition < 0) continue;  // warms the page cache
            idColumns.push_back(ids);
            allColumns.push_back(all);
            checks.push_back(check);
        }
        std::cout << "| " << label << " | " << format(summarise(idColumns)) << " | " << idRows
                  << " | " << format(summarise(allColumns)) << " | " << allRows << " | "
                  << format(summarise(checks)) << " | "
                  << format(summarise(idColumns).median / summarise(checks).median, 3) << " |\n";
    }
    std::cout << "\n";
    return 0;
}

// ---- the client's locale: what one switch costs --------------------------------------------

// The cheapest entry point, isc_vax_integer, called directly and through the program's table,
// which runs each call under the client's locale (uselocale there and back). Prints
// nanoseconds per call, the median of the repetitions.
int localeCommand(int argc, char** argv) {
    const long calls = argc > 2 ? std::stol(argv[2]) : 10'000'000;
    db::ClientLibrary library;
    const db::ClientApi& api = library.api();
    const char octets[4] = {1, 2, 3, 4};
    volatile ISC_LONG sink = 0;
    auto time = [&](auto&& call) {
        std::vector<double> perCall;
        for (int repetition = 0; repetition < 9; ++repetition) {
            const auto start = std::chrono::steady_clock::now();
            for (long i = 0; i < calls; ++i) sink = sink + call(octets, 4);
            const std::chrono::duration<double, std::nano> spent =
                std::chrono::steady_clock::now() - start;
            perCall.push_back(spent.count() / static_cast<double>(calls));
        }
        return summarise(perCall);
    };
    const Summary direct = time(api.vax_integer.function());
    const Summary table = time(api.vax_integer);
    std::cout << "\nisc_vax_integer, " << calls
              << " calls, 9 repetitions; ns per call, min / "
                 "median / max\n\n"
              << "| direct | through the table (uselocale pair) | the pair's cost |\n"
              << "|---|---|---|\n"
              << "| " << format(direct) << " | " << format(table) << " | "
              << format(table.median - direct.median, 1) << " |\n\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string_view command = argc > 1 ? argv[1] : "";
        if (command == "generators" && argc == 2) {
            std::cout << resync::GeneratorCount << "\n";
            return 0;
        }
        if (command == "check-script" && argc == 2) {
            // What tornavel-cli check sends, as an isql-fb script: the shell loop it is
            // compared with over many databases.
            std::cout << isqlScript(Statements::Check, {});
            return 0;
        }
        if (command == "floor-script" && argc == 2) {
            std::cout << floorScript();
            return 0;
        }
        if (command == "reads") return readsCommand(argc, argv);
        if (command == "time") return timeCommand(argc, argv);
        if (command == "locale") return localeCommand(argc, argv);
        if (command == "keys") return keysCommand(argc, argv);
        if (command == "key-types") return keyTypesCommand(argc, argv);
        std::cerr << "usage: tornavel_bench generators | check-script | floor-script | locale "
                     "[options] | "
                     "reads [options] <label>=<database> | "
                     "keys [options] <label>=<database> ... | key-types [options] "
                     "<label>=<database> ... | "
                     "time [options] <label>=<database> ...\n";
        return 2;
    } catch (const std::exception& failure) {
        std::cerr << "tornavel_bench: " << failure.what() << "\n";
        return 1;
    }
}
