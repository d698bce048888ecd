#include "company_database.h"

#include "db/settings.h"

#include <exception>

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
    // Whatever was open goes first, its transaction rolled back with it; nothing of that is
    // raised. Closed, the database always accepts the new name.
    m_database.disconnect();
    m_database.setName(path);
    try {
        m_database.connect();
        m_transaction.start();
        return;
    } catch (const std::exception&) {
        // Dropped unseen: the attempt through the server takes its place.
    }
    // An attempt that attached but could not start the transaction leaves the database open,
    // and an open database refuses a new name: close it so the retry really retries.
    m_database.disconnect();
    const std::string retryName = loopbackName(path);
    if (onRetry) onRetry(retryName);
    m_database.setName(retryName);
    m_database.connect();
    m_transaction.start();
}

void CompanyDatabase::close() noexcept {
    m_database.disconnect();
}

std::string loopbackName(const std::string& path) {
    return "127.0.0.1:" + path;
}

std::vector<std::string> programTransactionParams() {
    return {"write", "nowait", "rec_version", "read_committed"};
}

}  // namespace resync
