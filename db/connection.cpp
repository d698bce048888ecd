/*
 * Opens and closes one database attachment and starts, commits and rolls back the transactions on
 * it. A transaction enters itself in its database's list when constructed, so that disconnecting
 * can roll it back before the attachment goes. The database must be connected before a transaction
 * starts, and must outlive its transactions, which hold a reference to it. Cancelling sets a flag
 * that is never cleared; connecting, starting and committing test it, while rollback and detach do
 * not, so a cancelled database can still be closed.
 */
#include "connection.h"

#include "internal/check.h"
#include "internal/client_api.h"
#include "parameter_blocks.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <type_traits>

namespace db {

// The three kinds of handle go to the client library as plain RawHandle pointers without a cast,
// which holds only while its handle types are this very type.
static_assert(std::is_same_v<isc_db_handle, RawHandle> &&
              std::is_same_v<isc_tr_handle, RawHandle> &&
              std::is_same_v<isc_stmt_handle, RawHandle>);

void detachQuietly(const ClientApi& api, RawHandle* handle) noexcept {
    ISC_STATUS_ARRAY status{};
    api.detach_database(status, handle);
}

void rollbackQuietly(const ClientApi& api, RawHandle* handle) noexcept {
    ISC_STATUS_ARRAY status{};
    api.rollback_transaction(status, handle);
}

void dropQuietly(const ClientApi& api, RawHandle* handle) noexcept {
    ISC_STATUS_ARRAY status{};
    api.dsql_free_statement(status, handle, DSQL_drop);
}

namespace {

// Attaching is serialised across every database object of the process.
std::mutex attachLock;

// One value of a database information answer: item code, two-octet length, value.
int infoValue(const ClientApi& api, const char* answer) {
    // With length octets 01 00 this gives 1, low octet first, and the value is then the single
    // octet at offset 3.
    const auto length = static_cast<short>(api.vax_integer(answer + 1, 2));
    return static_cast<int>(api.vax_integer(answer + 3, length));
}

}  // namespace

// ---- Database ------------------------------------------------------------------------

Database::Database(std::string dottedName, ClientLibrary library, ParamsSource params,
                   int sqlDialect)
    : m_dottedName(std::move(dottedName)),
      m_library(std::move(library)),
      m_params(std::move(params)),
      m_sqlDialect(sqlDialect) {}

Database::~Database() {
    disconnect();
}

void Database::setName(const std::string& name) {
    if (name == m_name) return;
    if (connected()) throw currentlyOpenError();
    m_name = name;
}

void Database::setConnectTimeout(std::optional<int> seconds) {
    m_connectTimeout = seconds;
}

void Database::connect() {
    if (connected()) return;
    if (m_name.empty()) throw ClientError("Database name is missing.");
    checkNotCancelled();
    const ClientApi& api = m_library.api();
    // The flag is set only after the source has returned, so a source that throws is asked again
    // at the next connect.
    if (!m_paramsRead) {
        m_paramLines = m_params();
        m_paramsRead = true;
    }
    // A copy is edited, so a timeout asked for now does not stick: once it is unset, the next
    // connect uses the original connect_timeout line again.
    std::vector<std::string> lines = m_paramLines;
    if (m_connectTimeout) {
        // The client reads the first connect_timeout of a block: the one asked for here alone.
        std::erase_if(lines, [](const std::string& line) {
            return line.starts_with("connect_timeout=") || line == "connect_timeout";
        });
        lines.push_back("connect_timeout=" + std::to_string(*m_connectTimeout));
    }
    const std::string dpb = buildDatabaseParameterBlock(lines);

    ISC_STATUS_ARRAY status{};
    {
        // Held for the attach alone; the information requests below run outside it.
        const std::lock_guard lock(attachLock);
        check(
            api,
            api.attach_database(status, static_cast<short>(m_name.size()), m_name.c_str(),
                                m_attachment.slot(api), static_cast<short>(dpb.size()), dpb.data()),
            status, m_dottedName);
    }
    {
        const std::lock_guard lock(m_cancelLock);
        m_cancelApi = &api;
        m_cancelHandle = *m_attachment.slot(api);
    }
    // Catches a cancel that came during the attach and found no handle to act on. Since cancel()
    // sets its flag before taking the lock, it either sees the handle stored above or is seen
    // here. The attachment is already held when this throws, so connected() stays true until
    // disconnect().
    checkNotCancelled();

    // From here on the attachment is held, even when a request below fails.
    std::array<char, 512> answer{};
    const char attachmentId = isc_info_attachment_id;
    check(api,
          api.database_info(status, m_attachment.slot(api), 1, &attachmentId,
                            static_cast<short>(answer.size()), answer.data()),
          status, m_dottedName);

    const char dialectItem = isc_info_db_sql_dialect;
    // Clears the first answer, so that its octets cannot be mistaken for the dialect item.
    answer.fill(0);
    check(api,
          api.database_info(status, m_attachment.slot(api), 1, &dialectItem,
                            static_cast<short>(answer.size()), answer.data()),
          status, m_dottedName);
    // A server that does not know the item answers with something else: dialect 1.
    const int databaseDialect = answer[0] == dialectItem ? infoValue(api, answer.data()) : 1;
    // Only ever goes down: 3 against a database of dialect 1 gives 1, and a later connect to a
    // dialect 3 database keeps 1.
    m_sqlDialect = std::min(m_sqlDialect, databaseDialect);
}

void Database::addTransaction(Transaction& transaction) {
    m_transactions.push_back(&transaction);
}

void Database::removeTransaction(Transaction& transaction) noexcept {
    std::erase(m_transactions, &transaction);
}

void Database::disconnect() noexcept {
    if (!connected()) return;
    // forceEnd() leaves the list as it is, so the loop can walk it directly; entries go only when
    // a transaction is destroyed.
    for (Transaction* transaction : m_transactions) transaction->forceEnd();
    {
        // Waits for a cancel call in progress, which holds this lock throughout, and makes later
        // ones find no handle before the attachment is detached.
        const std::lock_guard lock(m_cancelLock);
        m_cancelHandle = RawHandle{};
    }
    m_attachment.reset();
}

bool Database::cancel() noexcept {
    m_cancelled.store(true);
    const std::lock_guard lock(m_cancelLock);
    if (m_cancelApi == nullptr || m_cancelHandle == RawHandle{} || !m_cancelApi->cancel_operation)
        return false;
    // A copy of the handle: the client only reads it, and the attachment may be going.
    RawHandle handle = m_cancelHandle;
    ISC_STATUS_ARRAY status{};
    m_cancelApi->cancel_operation(status, &handle, fb_cancel_raise);
    return true;
}

void Database::checkNotCancelled() const {
    if (m_cancelled.load()) throw cancelledError();
}

// ---- Transaction ---------------------------------------------------------------------

Transaction::Transaction(std::string dottedName, Database& database,
                         std::vector<std::string> params)
    : m_dottedName(std::move(dottedName)), m_database(database), m_params(std::move(params)) {
    m_database.addTransaction(*this);
}

Transaction::~Transaction() {
    forceEnd();
    m_database.removeTransaction(*this);
}

void Transaction::start() {
    if (active()) return;
    if (!m_database.connected()) throw notOpenError(m_database.dottedName());
    m_database.checkNotCancelled();
    const ClientApi& api = m_database.library().api();
    if (m_tpb.empty()) m_tpb = buildTransactionParameterBlock(m_params);

    // The entry only points at the parameter block and the database handle, so both must stay in
    // place during the call.
    TransactionEntry entry{m_database.handle(), static_cast<int>(m_tpb.size()), m_tpb.data()};
    ISC_STATUS_ARRAY status{};
    check(api, api.start_multiple(status, m_handle.slot(api), 1, &entry), status, m_dottedName);
}

void Transaction::stop() {
    if (!active()) return;
    const ClientApi& api = m_database.library().api();
    ISC_STATUS_ARRAY status{};
    // A failure throws before the handle is forgotten, so the transaction still counts as active
    // and forceEnd() can try again.
    check(api, api.rollback_transaction(status, m_handle.slot(api)), status, m_dottedName);
    m_handle.forget();
}

void Transaction::commitRetaining() {
    if (!active()) throw notActiveError(m_dottedName);
    m_database.checkNotCancelled();
    const ClientApi& api = m_database.library().api();
    ISC_STATUS_ARRAY status{};
    check(api, api.commit_retaining(status, m_handle.slot(api)), status, m_dottedName);
}

void Transaction::forceEnd() noexcept {
    if (!active()) return;
    const ClientApi& api = m_database.library().api();
    ISC_STATUS_ARRAY status{};
    if (api.rollback_transaction(status, m_handle.slot(api)) > 0)
        api.rollback_transaction(status, m_handle.slot(api));
    // Done even after two failures, so a second call, such as the destructor's after a disconnect,
    // does nothing.
    m_handle.forget();
}

}  // namespace db
