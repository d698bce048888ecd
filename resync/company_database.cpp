#include "company_database.h"

#include "generator_list.h"

#include "db/column_value.h"
#include "db/file_name.h"
#include "db/settings.h"
#include "db/statement.h"
#include "db/text.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

namespace resync {

CompanyDatabase::CompanyDatabase(db::ClientLibrary library, db::ParamsSource params)
    : m_database(databaseName, std::move(library), std::move(params)),
      m_transaction(transactionName, m_database, programTransactionParams()) {}

CompanyDatabase::CompanyDatabase(const std::filesystem::path& settingsFile)
    : CompanyDatabase(db::ClientLibrary([settingsFile] {
                          // A client library named in the settings is loaded from there.
                          const std::string named = db::readSettings(settingsFile).clientLibrary;
                          return named.empty() ? std::string(db::defaultClientLibraryName) : named;
                      }),
                      [settingsFile] { return db::readConnectionSettings(settingsFile); }) {}

void CompanyDatabase::open(const std::string& path, const RetryNotice& onRetry) {
    openAs(path, db::toDisplayText(path), onRetry);
}

void CompanyDatabase::openFile(const std::filesystem::path& file, const RetryNotice& onRetry) {
    // Whatever was open goes first, even when the file has no name the client can take.
    m_database.disconnect();
    openAs(db::clientFileName(file), db::pathToUtf8(file), onRetry);
}

void CompanyDatabase::openAs(const std::string& path, const std::string& shownPath,
                             const RetryNotice& onRetry) {
    // Whatever was open goes first, its transaction rolled back with it; nothing of that is
    // raised. Closed, the database always accepts the new name.
    m_database.disconnect();
    m_database.setName(path);
    std::string directFailure;
    limitAttempt();
    try {
        m_database.connect();
        m_transaction.start();
        return;
    } catch (const std::exception& failure) {
        // Kept only to be named beside the retry's failure: the retry takes its place.
        directFailure = failure.what();
    }
    // An attempt that attached but could not start the transaction leaves the database open,
    // and an open database refuses a new name: close it so the retry really retries.
    m_database.disconnect();
    const std::string retryName = loopbackName(path);
    if (onRetry) onRetry(loopbackName(shownPath));
    m_database.setName(retryName);
    if (!limitAttempt())
        throw ConnectFailure({path, directFailure}, {retryName, std::string(retryNotTriedMessage)});
    // A client library that could not be loaded failed both attempts before either reached
    // the path: its own failure says it all.
    if (!m_database.library().loaded()) {
        m_database.connect();
        m_transaction.start();
        return;
    }
    try {
        m_database.connect();
        m_transaction.start();
    } catch (const db::Error& failure) {
        throw ConnectFailure({path, directFailure}, {retryName, failure.what()});
    }
}

bool CompanyDatabase::limitAttempt() {
    if (!m_deadline) return true;
    using std::chrono::seconds;
    const auto left = *m_deadline - std::chrono::steady_clock::now();
    // Whole seconds, rounded up: the client takes no less than one.
    m_database.setConnectTimeout(
        static_cast<int>(std::max<std::int64_t>(1, std::chrono::ceil<seconds>(left).count())));
    return left > seconds(0);
}

void CompanyDatabase::close() noexcept {
    m_database.disconnect();
}

ConnectFailure::ConnectFailure(Attempt direct, Attempt retry)
    : db::Error(retry.message), m_direct(std::move(direct)), m_retry(std::move(retry)) {}

std::string ConnectFailure::bothAttempts() const {
    // Each text on lines of its own under its heading, whether or not it ends its last line.
    const auto section = [](const std::string& heading, const std::string& message) {
        std::string text = heading + "\r\n" + message;
        if (!text.ends_with('\n')) text += "\r\n";
        return text;
    };
    return section("The direct attempt (" + m_direct.name + ") failed:", m_direct.message) +
           section("The retry through the server (" + m_retry.name + ") failed:", m_retry.message);
}

bool holdsAListTable(CompanyDatabase& company) {
    db::Statement statement(company.transaction());
    statement.setSql(
        "select trim(rdb$relation_name) from rdb$relations where coalesce(rdb$system_flag, 0) = 0");
    const auto rows = statement.selectRows();
    return std::any_of(rows.begin(), rows.end(), [](const std::vector<db::ColumnValue>& row) {
        const std::string name = db::columnAsText(row.at(0));
        return std::any_of(GeneratorList.begin(), GeneratorList.end(),
                           [&name](const GeneratorEntry& entry) {
                               return !entry.generator.empty() && entry.table == name;
                           });
    });
}

std::string loopbackName(const std::string& path) {
    return "127.0.0.1:" + path;
}

std::vector<std::string> programTransactionParams() {
    return {"write", "nowait", "rec_version", "read_committed"};
}

}  // namespace resync
