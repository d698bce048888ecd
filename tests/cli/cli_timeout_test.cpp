// tornavel-cli --timeout as a monitoring system runs it: a server that accepts the connection
// and never answers, and a real database whose read runs far longer than the time given. The
// times are printed, not asserted.
#include "cli_process.h"
#include "company_fixture.h"
#include "firebird_test_env.h"

#include "resync/generator_list.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using clitest::CliOutcome;
using clitest::runCli;

// A listener on 127.0.0.1 that never accepts: the system completes each connection into its
// backlog, and nothing is ever said on it, as with a hung server.
class SilentListener {
public:
    SilentListener() : m_socket(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_socket, 16) != 0 ||
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no listener");
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { close(m_socket); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    [[nodiscard]] int port() const noexcept { return m_port; }

private:
    int m_socket;
    int m_port = 0;
};

// Runs the program and prints how long it took.
CliOutcome timedRun(const std::vector<std::string>& args) {
    const auto start = std::chrono::steady_clock::now();
    CliOutcome outcome = runCli(args);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::string line = "tornavel-cli";
    for (const std::string& arg : args) line += " " + arg;
    std::cout << "[ timing   ] " << line << ": " << took.count() << " s\n";
    return outcome;
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CliTimeout, AServerThatNeverAnswersIsCutOffAtTheTimeGiven) {
    const SilentListener listener;
    const std::string database = "127.0.0.1/" + std::to_string(listener.port()) + ":x.fdb";
    const std::string said = database + ": did not answer within 2 s";

    const CliOutcome nagios = timedRun({"check", "--nagios", "--timeout", "2", database});
    EXPECT_EQ(nagios.exitCode, 2) << "CRITICAL";
    EXPECT_EQ(
        nagios.out.rfind(
            "TORNAVEL CRITICAL - " + database + ": timed out, did not answer within 2 s | ", 0),
        0u)
        << nagios.out;

    const CliOutcome text = timedRun({"check", "-t", "2", database});
    EXPECT_EQ(text.exitCode, 4);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, said + "\n");

    const fs::path metrics = testsupport::scratchDirectory() / "tornavel.prom";
    const CliOutcome json = timedRun(
        {"check", "--json", "--timeout", "2", "--metrics-file", metrics.string(), database});
    EXPECT_EQ(json.exitCode, 4);
    const auto summary = nlohmann::json::parse(json.out).at("summary");
    EXPECT_EQ(summary.at("timed_out"), true);
    EXPECT_EQ(summary.at("timeout_seconds"), 2);
    EXPECT_EQ(summary.at("exit_code"), 4);
    EXPECT_EQ(summary.at("error"), said);
    EXPECT_EQ(summary.at("retry_through_server").at("error"), "Not tried: no time was left.");
    const std::string prom = fileText(metrics);
    EXPECT_NE(
        prom.find("tornavel_check_exit_code{command=\"check\",database=\"" + database + "\"} 4\n"),
        std::string::npos)
        << prom;
    EXPECT_EQ(prom.find("tornavel_generators{"), std::string::npos) << "nothing was counted";
}

// A database whose list table at this entry is a view over a cross join of the catalogue with
// itself: its largest key takes hours to read, whichever way it is read.
constexpr std::string_view slowTable = "CARI_HAREKET";

class CliTimeoutOnCompany : public ::testing::Test {
protected:
    void SetUp() override { TORNAVEL_REQUIRE_SERVER(); }

    std::string slowCompany() {
        testsupport::CompanyOptions options;
        options.omittedTables.insert(std::string(slowTable));
        const fs::path file = testsupport::scratchDirectory() / "slow.fdb";
        testsupport::createCompanyDatabase(file, options);
        const std::string database = testsupport::throughServer(file);
        testsupport::runIsql(database, "create view " + std::string(slowTable) +
                                           " (ID) as select a.rdb$field_length from rdb$fields "
                                           "a, rdb$fields b, rdb$fields c, rdb$fields d;\n"
                                           "commit;\n");
        return database;
    }
};

TEST_F(CliTimeoutOnCompany, AReadStillRunningIsCancelledAndNothingIsSet) {
    const std::string database = slowCompany();
    const auto before = testsupport::generatorValues(database);

    const CliOutcome check = timedRun({"check", "--nagios", "--timeout", "2", database});
    EXPECT_EQ(check.exitCode, 2);
    EXPECT_EQ(
        check.out.rfind(
            "TORNAVEL CRITICAL - " + database + ": timed out, did not finish within 2 s | ", 0),
        0u)
        << check.out;

    // A fix cut off while it reads sets nothing and does not pass for done.
    const CliOutcome fix = timedRun({"fix", "--json", "--timeout", "2", database});
    EXPECT_EQ(fix.exitCode, 4) << fix.err;
    const auto summary = nlohmann::json::parse(fix.out).at("summary");
    EXPECT_EQ(summary.at("timed_out"), true);
    EXPECT_EQ(summary.at("completed"), false);
    EXPECT_EQ(summary.at("error"), database + ": did not finish within 2 s");
    EXPECT_EQ(testsupport::generatorValues(database), before);

    // Several databases: the one cut off ranks under a failure and over one behind.
    const fs::path missing = testsupport::scratchDirectory() / "missing.fdb";
    const CliOutcome withFailure =
        timedRun({"check", "--timeout", "2", database, missing.string()});
    EXPECT_EQ(withFailure.exitCode, 2);
    EXPECT_NE(withFailure.err.find(database + ": did not finish within 2 s\n"), std::string::npos)
        << withFailure.err;
    EXPECT_NE(withFailure.out.find("2 databases: 0 ok, 0 behind, 1 failed, 1 timed out"),
              std::string::npos)
        << withFailure.out;
}

TEST_F(CliTimeoutOnCompany, ACheckWithinTheTimeIsTheSameWithOrWithoutIt) {
    const fs::path file = testsupport::scratchDirectory() / "company.fdb";
    testsupport::createCompanyDatabase(file);
    const std::string database = testsupport::throughServer(file);
    const CliOutcome without = timedRun({"check", "--json", database});
    const CliOutcome with = timedRun({"check", "--json", "--timeout", "60", database});
    EXPECT_EQ(with.exitCode, without.exitCode);
    auto withDocument = nlohmann::json::parse(with.out);
    auto withoutDocument = nlohmann::json::parse(without.out);
    EXPECT_EQ(withDocument.at("summary").at("timeout_seconds"), 60);
    EXPECT_EQ(withDocument.at("summary").at("timed_out"), false);
    withDocument["summary"].erase("timeout_seconds");
    withoutDocument["summary"].erase("timeout_seconds");
    EXPECT_EQ(withDocument, withoutDocument);
}

}  // namespace
