// tornavel_bench: times the resynchronisation run against the two things it can be compared
// with, on the same database in the same state, and prints the figures.
//
//   tornavel_bench create <database path>
//       prints the isql-fb script that creates an empty database (dialect 3, WIN1254)
//   tornavel_bench content <rows per table>
//       prints the isql-fb script that makes every table of the generator list with an
//       INTEGER ID and a short text, and the 110 generators at 0, fills each of the 110
//       tables with IDs 1..rows and then adds its ascending primary key (the usual layout of
//       a company database); the 27 tables without a generator stay empty
//   tornavel_bench time [options] <label>=<database name> ...
//       times, for each database name (a plain path or "127.0.0.1:" and a path):
//         (a) the program's own run, resync::runResync with an observer that does not pump;
//         (b) isql-fb running the same 220 statements, with a commit after each table;
//         (c) a bare loop on the C API making the same client calls as (a);
//       interleaved repetition by repetition, and prints min / median / max and the ratios.
//       Options: --settings <file> (the connection parameter lines), --reps <n>,
//       --isql <program>, --work <folder> (for the isql-fb scripts), --rows <n> (only
//       printed), --only <letters> (a subset of "abc"), --no-count (no counted pass of
//       the run: under an instruction counter the run is then called exactly once per
//       repetition).
//
// Every measure attaches before its clock starts and detaches after it stops, except isql-fb,
// which is timed as a whole process (start, attach, statements, exit); its attach-and-exit
// time alone is printed beside it.

#include "db/client_library.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/internal/client_api.h"
#include "db/parameter_blocks.h"
#include "db/settings.h"
#include "resync/company_database.h"
#include "resync/generator_list.h"
#include "resync/resync_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::size_t tablesWithGenerator() {
    return static_cast<std::size_t>(std::count_if(
        resync::GeneratorList.begin(), resync::GeneratorList.end(),
        [](const resync::GeneratorEntry& entry) { return !entry.generator.empty(); }));
}

// ---- The company database ----------------------------------------------------------------

void printCreate(const std::string& path) {
    std::cout << "set sql dialect 3;\n"
              << "create database '" << path
              << "' user 'SYSDBA' page_size 8192 default character set WIN1254;\n"
              << "commit;\n";
}

void printContent(long rows) {
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        std::cout << "create table " << entry.table
                  << " (ID INTEGER NOT NULL, ACIKLAMA VARCHAR(40));\n";
        if (!entry.generator.empty()) std::cout << "create generator " << entry.generator << ";\n";
    }
    std::cout << "commit;\n";
    // The rows go in before the key: one sort per table builds the index far faster than
    // 100 000 single inserts into it.
    std::cout << "set term ^;\n";
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        if (entry.generator.empty()) continue;
        std::cout << "execute block as\n  declare i integer = 1;\nbegin\n  while (i <= " << rows
                  << ") do\n  begin\n    insert into " << entry.table
                  << " (ID, ACIKLAMA) values (:i, 'kayit ' || :i);\n    i = i + 1;\n"
                  << "  end\nend^\ncommit^\n";
    }
    std::cout << "set term ;^\n";
    for (const resync::GeneratorEntry& entry : resync::GeneratorList)
        std::cout << "alter table " << entry.table << " add primary key (ID);\ncommit;\n";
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

#define TORNAVEL_COUNTED(member)             \
    table.member = [](auto... arguments) {   \
        ++apiCalls[#member];                 \
        return realApi.member(arguments...); \
    }

// A table of entry points that forwards every call to the real one and counts it.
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

private:
    resync::CompanyDatabase m_company;
};

// ---- (b): isql-fb ------------------------------------------------------------------------------

// What an administrator would type: per table the select, the generator statement with the
// value the select showed, and a commit. DDL is not committed on its own (autoddl off), so
// there is exactly one commit per table, as in the run.
std::string isqlScript(const std::vector<std::int64_t>& maxima) {
    std::ostringstream script;
    script << "set autoddl off;\n";
    std::size_t index = 0;
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        if (entry.generator.empty()) continue;
        script << "select max(id) from " << entry.table << ";\nset generator " << entry.generator
               << " TO " << maxima.at(index++) << ";\ncommit;\n";
    }
    return script.str();
}

// Runs isql-fb on the script with the program's user, password and character set, its
// output discarded; returns the wall time of the whole process.
double timeIsql(const std::string& isql, const std::string& database,
                const std::map<std::string, std::string>& settings,
                const std::filesystem::path& script) {
    std::vector<std::string> arguments = {isql,
                                          "-bail",
                                          "-q",
                                          "-ch",
                                          settings.at("lc_ctype"),
                                          "-user",
                                          settings.at("user_name"),
                                          "-password",
                                          settings.at("password"),
                                          "-i",
                                          script.string(),
                                          database};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    const int spawned = posix_spawnp(&pid, isql.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + isql + ": " + strerror(spawned));
    int status = 0;
    waitpid(pid, &status, 0);
    const double elapsed = millisecondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(isql + " failed on " + database + " with " + script.string());
    return elapsed;
}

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
    std::filesystem::path work = std::filesystem::temp_directory_path();
    std::string rows = "?";
    std::string measures = "abc";
    bool countCalls = true;
    std::vector<std::pair<std::string, std::string>> databases;  // label, name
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
        else if (argument == "--work")
            options.work = value();
        else if (argument == "--rows")
            options.rows = value();
        else if (argument == "--only")
            options.measures = value();
        else if (argument == "--no-count")
            options.countCalls = false;
        else if (const auto equals = argument.find('='); equals != std::string_view::npos)
            options.databases.emplace_back(argument.substr(0, equals), argument.substr(equals + 1));
        else
            throw std::runtime_error("unknown argument " + std::string(argument));
    }
    if (options.settings.empty()) throw std::runtime_error("--settings is required");
    if (options.databases.empty()) throw std::runtime_error("no database given");
    if (options.repetitions < 1) throw std::runtime_error("--reps must be at least 1");
    return options;
}

struct KindResult {
    std::string label;
    std::optional<Summary> a, b, b0, c;
    double callsA = 0, callsC = 0, localCallsA = 0;
    std::optional<double> pairedAC;  // the median of (a)/(c) over the back-to-back pairs
};

KindResult timeKind(const Options& options, const std::string& label, const std::string& name,
                    const std::vector<std::string>& params) {
    const bool wantA = options.measures.find('a') != std::string::npos;
    const bool wantB = options.measures.find('b') != std::string::npos;
    const bool wantC = options.measures.find('c') != std::string::npos;
    const std::string dpb = db::buildDatabaseParameterBlock(params);
    const std::string tpb = db::buildTransactionParameterBlock(resync::programTransactionParams());
    std::map<std::string, std::string> settings;
    for (const std::string& line : params) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) settings[line.substr(0, equals)] = line.substr(equals + 1);
    }
    const double tables = static_cast<double>(tablesWithGenerator());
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

    const std::filesystem::path script = options.work / (label + "-run.sql");
    const std::filesystem::path empty = options.work / (label + "-attach.sql");
    std::ofstream(script) << isqlScript(maxima);
    std::ofstream(empty) << "";
    if (wantB) timeIsql(options.isql, name, settings, script);

    std::vector<double> a, b, b0, c;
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
    for (int repetition = 0; repetition < options.repetitions; ++repetition) {
        // (a) and (c) run back to back, in turns first, so that each pair sees the same
        // load on the machine and its disk.
        if (repetition % 2 == 0) {
            if (wantA) measureA();
            if (wantC) measureC();
        } else {
            if (wantC) measureC();
            if (wantA) measureA();
        }
        if (wantB) {
            b.push_back(timeIsql(options.isql, name, settings, script));
            b0.push_back(timeIsql(options.isql, name, settings, empty));
        }
    }
    if (wantA && wantC) {
        std::vector<double> pairs;
        for (std::size_t i = 0; i < a.size(); ++i) pairs.push_back(a[i] / c[i]);
        result.pairedAC = summarise(pairs).median;
    }
    if (wantA) result.a = summarise(a);
    if (wantB) {
        result.b = summarise(b);
        result.b0 = summarise(b0);
    }
    if (wantC) result.c = summarise(c);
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
    std::cout << "\nN = " << options.rows << " rows per table, " << tablesWithGenerator()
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

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string_view command = argc > 1 ? argv[1] : "";
        if (command == "create" && argc == 3) {
            printCreate(argv[2]);
            return 0;
        }
        if (command == "content" && argc == 3) {
            printContent(std::stol(argv[2]));
            return 0;
        }
        if (command == "time") return timeCommand(argc, argv);
        std::cerr << "usage: tornavel_bench create <path> | content <n> | time [options] "
                     "<label>=<database> ...\n";
        return 2;
    } catch (const std::exception& failure) {
        std::cerr << "tornavel_bench: " << failure.what() << "\n";
        return 1;
    }
}
