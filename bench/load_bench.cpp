// tornavel_load_bench: a fix while the office works. N clients insert rows through the server
// as the accounting application does (each key drawn with gen_id(G, 1) in the insert, each row
// its own commit) into two tables of the list, and M short-lived clients beside them do the
// same with one attachment per row (a report, an import, a web service), while the fix runs
// again and again, each run on an attachment of its own as tornavel-cli makes it, for a fixed
// time per way of fixing, R rounds of each. Prints the rows stored and the duplicate keys for
// each way and round, then what reading the other attachments costs a run.
//
//   tornavel_load_bench [--settings <file>] [--clients <n>] [--short-lived <m>]
//                       [--seconds <s>] [--rounds <r>] <database name>
//
// The database name goes through the server ("127.0.0.1/3050:/srv/firma.fdb"), on a company
// database made by tornavel-sample-database; its generators are left as the last fix set them.
#include "db/connection.h"
#include "db/errors.h"
#include "db/settings.h"
#include "db/statement.h"
#include "resync/attachments.h"
#include "resync/company_database.h"
#include "resync/company_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The busy tables and their generators: the list's first entries.
struct Busy {
    const char* table;
    const char* generator;
};
constexpr Busy busyTables[] = {{"ADRES", "ADRES_ID_GEN"}, {"CARI", "CARI_ID_GEN"}};

struct Options {
    std::vector<std::string> params = {"user_name=SYSDBA", "lc_ctype=WIN1254"};
    int clients = 2;
    int shortLived = 2;  // clients that attach for each row they store
    double seconds = 20;
    int rounds = 1;
    std::string database;
};

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::unique_ptr<resync::CompanyDatabase> open(const Options& options) {
    auto company = std::make_unique<resync::CompanyDatabase>(
        db::ClientLibrary(), [params = options.params] { return params; });
    company->open(options.database);
    return company;
}

// What the clients did while one way of fixing ran.
struct Tally {
    std::atomic<long> stored{0};
    std::atomic<long> duplicates{0};
    std::atomic<long> otherFailures{0};
};

void count(const db::Error& failure, Tally& tally) {
    const std::string text = failure.what();
    if (text.find("PRIMARY or UNIQUE KEY") != std::string::npos) {
        ++tally.duplicates;
    } else {
        ++tally.otherFailures;
    }
}

std::string insertSql(const Busy& busy) {
    return std::string("insert into ") + busy.table + " (ID, ACIKLAMA) values " + "(gen_id(" +
           busy.generator + ", 1), 'load')";
}

// A client of the application: one attachment, a row after the other, each committed.
void insertUntil(const Options& options, const Busy& busy, const std::atomic<bool>& stop,
                 Tally& tally) {
    const auto company = open(options);
    const std::string sql = insertSql(busy);
    while (!stop) {
        try {
            db::Statement statement(company->transaction());
            statement.setSql(sql);
            statement.executeImmediate();
            company->transaction().commitRetaining();
            ++tally.stored;
        } catch (const db::Error& failure) {
            count(failure, tally);
        }
    }
}

// A client that attaches for each row: it draws its key, stores the row and detaches, often
// all within one table's read of the fix, so that a look at the attachments misses it.
void insertAttachingEach(const Options& options, const Busy& busy, const std::atomic<bool>& stop,
                         Tally& tally) {
    const std::string sql = insertSql(busy);
    while (!stop) {
        try {
            const auto company = open(options);
            db::Statement statement(company->transaction());
            statement.setSql(sql);
            statement.executeImmediate();
            company->transaction().commitRetaining();
            ++tally.stored;
        } catch (const db::Error& failure) {
            count(failure, tally);
        }
    }
}

// The clients, each inserting through the server until stopped (at the latest when this ends):
// the long-lived ones on an attachment of their own each, the short-lived ones on a new
// attachment for each row.
class InsertingClients {
public:
    explicit InsertingClients(const Options& options) {
        for (int i = 0; i < options.clients; ++i) {
            const Busy& busy = busyTables[static_cast<std::size_t>(i) % std::size(busyTables)];
            m_threads.emplace_back(
                [this, &options, busy] { insertUntil(options, busy, m_stop, m_tally); });
        }
        for (int i = 0; i < options.shortLived; ++i) {
            const Busy& busy = busyTables[static_cast<std::size_t>(i) % std::size(busyTables)];
            m_threads.emplace_back(
                [this, &options, busy] { insertAttachingEach(options, busy, m_stop, m_tally); });
        }
    }
    ~InsertingClients() { stop(); }
    InsertingClients(const InsertingClients&) = delete;
    InsertingClients& operator=(const InsertingClients&) = delete;

    void stop() {
        m_stop = true;
        m_threads.clear();
    }
    [[nodiscard]] const Tally& tally() const noexcept { return m_tally; }

private:
    std::atomic<bool> m_stop{false};
    Tally m_tally;
    std::vector<std::jthread> m_threads;  // last: joined before the flag and the tally go
};

// One generator put far above its data before each way starts, as after an import that
// reserved keys: the fix must not lower it under the clients.
void putAhead(const Options& options, const Busy& busy) {
    const auto company = open(options);
    db::Statement statement(company->transaction());
    statement.setSql(std::string("select gen_id(") + busy.generator + ", 1000) from rdb$database");
    statement.execQuery();
    statement.close();
}

struct Way {
    const char* name;
    resync::SetPolicy set;
    bool force;
};

// Every generator follows its data before the clients start (a fix while nobody else is
// attached): a duplicate key counted afterwards is then one that the fix under way made.
void fixAlone(const Options& options) {
    const auto company = open(options);
    resync::CompanyRunOptions fix;
    fix.set = resync::SetPolicy::Always;
    const resync::CompanyRunResult result = resync::runCompany(*company, fix, {});
    if (!result.failure.empty()) throw std::runtime_error(result.failure);
}

void loadRun(const Options& options, const Way& way, int round) {
    fixAlone(options);
    putAhead(options, busyTables[0]);
    InsertingClients clients(options);
    int runs = 0;
    int failedRuns = 0;
    int lowered = 0;      // busy generators set below the value the run read
    int incremented = 0;  // generators raised by increment
    std::vector<double> runTimes;
    const Clock::time_point start = Clock::now();
    while (millisecondsSince(start) < options.seconds * 1000) {
        const Clock::time_point runStart = Clock::now();
        const auto company = open(options);
        resync::CompanyRunOptions fix;
        fix.set = way.set;
        fix.force = way.force;
        const resync::CompanyRunResult result = resync::runCompany(*company, fix, {});
        runTimes.push_back(millisecondsSince(runStart));
        ++runs;
        if (!result.failure.empty()) ++failedRuns;
        for (const resync::GeneratorRow& row : result.rows) {
            if (row.setBy == "increment") ++incremented;
            for (const Busy& busy : busyTables) {
                if (row.generator == busy.generator && row.current && row.newValue &&
                    *row.newValue < *row.current)
                    ++lowered;
            }
        }
    }
    clients.stop();
    const Tally& tally = clients.tally();
    std::cout << "| " << way.name << " | " << round << " | " << runs << " | " << failedRuns << " | "
              << tally.stored << " | " << tally.duplicates << " | " << tally.otherFailures << " | "
              << lowered << " | " << incremented << " | " << median(runTimes) << " |\n";
}

// The attachments read at a run's start (a first read in its transaction) and the look again
// before a lowering (a read-only transaction of its own), against a whole run, with the clients
// at work.
void attachmentsCost(const Options& options) {
    InsertingClients clients(options);
    std::vector<double> first;
    std::vector<double> again;
    std::vector<double> whole;
    std::size_t seen = 0;
    for (int repetition = 0; repetition < 30; ++repetition) {
        const auto company = open(options);
        Clock::time_point start = Clock::now();
        seen = resync::readOtherAttachments(company->transaction()).attachments.size();
        first.push_back(millisecondsSince(start));
        start = Clock::now();
        (void)resync::readOtherAttachmentsNow(company->database());
        again.push_back(millisecondsSince(start));
        resync::CompanyRunOptions check;  // the same reads as a fix, nothing set
        start = Clock::now();
        (void)resync::runCompany(*company, check, {});
        whole.push_back(millisecondsSince(start));
    }
    clients.stop();
    const double share = median(first) / median(whole) * 100;
    std::cout << "\nReading the other attachments (" << seen << " seen), medians of 30, ms:\n\n"
              << "| at the start | look again (own transaction) | a whole check run | start "
                 "read / run |\n|---|---|---|---|\n"
              << "| " << median(first) << " | " << median(again) << " | " << median(whole) << " | "
              << share << " % |\n";
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--settings" && hasValue) {
            options.params = db::readConnectionSettings(argv[++i]);
        } else if (argument == "--clients" && hasValue) {
            options.clients = std::max(0, std::stoi(argv[++i]));
        } else if (argument == "--short-lived" && hasValue) {
            options.shortLived = std::max(0, std::stoi(argv[++i]));
        } else if (argument == "--rounds" && hasValue) {
            options.rounds = std::clamp(std::stoi(argv[++i]), 1, 10);
        } else if (argument == "--seconds" && hasValue) {
            options.seconds = std::clamp(std::stod(argv[++i]), 1.0, 600.0);
        } else if (options.database.empty() && !argument.starts_with("--")) {
            options.database = argument;
        } else {
            throw std::invalid_argument("unknown argument " + argument);
        }
    }
    if (options.database.empty()) throw std::invalid_argument("no database name");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parse(argc, argv);
        std::cout
            << options.clients << " clients and " << options.shortLived
            << " short-lived ones (an attachment per row) inserting into ADRES and CARI, "
            << "fix again and again for " << options.seconds << " s per way and round; "
            << "ADRES_ID_GEN put 1000 ahead before each\n\n"
            << "| way | round | fix runs | failed runs | rows stored | duplicate keys | other "
               "failures | busy generators lowered | raised by increment | ms per run "
               "(median) |\n|---|---|---|---|---|---|---|---|---|---|\n";
        const Way ways[] = {
            {"fix", resync::SetPolicy::Always, false},
            {"fix --only-behind", resync::SetPolicy::OnlyBehind, false},
            {"fix --force", resync::SetPolicy::Always, true},
        };
        for (const Way& way : ways)
            for (int round = 1; round <= options.rounds; ++round) loadRun(options, way, round);
        attachmentsCost(options);
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "tornavel_load_bench: " << failure.what() << "\n";
        return 1;
    }
}
