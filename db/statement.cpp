#include "statement.h"

#include "check.h"
#include "client_api.h"
#include "connection.h"

#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace db {

namespace {

// "SET GENERATOR ..." is a definition statement: executed directly, never prepared.
bool isSetGenerator(std::string_view sql) {
    auto skipBlanks = [&](std::size_t i) {
        while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
        return i;
    };
    auto word = [&](std::size_t i, std::string_view expected) {
        if (sql.size() - i < expected.size()) return false;
        for (std::size_t k = 0; k < expected.size(); ++k)
            if (std::toupper(static_cast<unsigned char>(sql[i + k])) != expected[k]) return false;
        return true;
    };
    std::size_t i = skipBlanks(0);
    if (!word(i, "SET")) return false;
    i += 3;
    const std::size_t afterBlanks = skipBlanks(i);
    if (afterBlanks == i) return false;
    i = afterBlanks;
    return word(i, "GENERATOR") &&
           (i + 9 == sql.size() || std::isspace(static_cast<unsigned char>(sql[i + 9])));
}

// An output descriptor with room for a given number of columns, and a buffer per column.
class OutputArea {
public:
    explicit OutputArea(short columns) { resize(columns); }

    void resize(short columns) {
        m_memory.assign(XSQLDA_LENGTH(columns), std::byte{});
        descriptor()->version = SQLDA_VERSION1;
        descriptor()->sqln = columns;
    }
    XSQLDA* descriptor() { return reinterpret_cast<XSQLDA*>(m_memory.data()); }

    // Points every described column at a buffer of its own size.
    void bindBuffers() {
        XSQLDA* area = descriptor();
        m_buffers.assign(static_cast<std::size_t>(area->sqld), {});
        m_indicators.assign(static_cast<std::size_t>(area->sqld), 0);
        for (short i = 0; i < area->sqld; ++i) {
            XSQLVAR& column = area->sqlvar[i];
            const bool varying = (column.sqltype & ~1) == SQL_VARYING;
            m_buffers[i].assign(static_cast<std::size_t>(column.sqllen) + (varying ? 2 : 0) + 8, 0);
            column.sqldata = m_buffers[i].data();
            column.sqlind = &m_indicators[i];
        }
    }

    // The first column of the fetched row, as delivered.
    ColumnValue firstColumn() {
        const XSQLVAR& column = descriptor()->sqlvar[0];
        ColumnValue value;
        value.sqlType = column.sqltype & ~1;
        value.scale = column.sqlscale;
        value.isNull = (column.sqltype & 1) != 0 && *column.sqlind < 0;
        if (value.isNull) return value;
        if (value.sqlType == SQL_VARYING) {
            short length = 0;
            std::memcpy(&length, column.sqldata, sizeof length);
            value.data.assign(column.sqldata + 2, static_cast<std::size_t>(length));
        } else {
            value.data.assign(column.sqldata, static_cast<std::size_t>(column.sqllen));
        }
        return value;
    }

private:
    std::vector<std::byte> m_memory;
    std::vector<std::vector<char>> m_buffers;
    std::vector<short> m_indicators;
};

constexpr int fetchedRow = 0;
constexpr int noMoreRows = 100;

}  // namespace

Statement::Statement(Database& database, Transaction& transaction)
    : m_database(database), m_transaction(transaction) {}

Statement::~Statement() {
    // An open select is closed first, then the statement dropped; nothing is raised here.
    if (m_open) {
        const ClientApi& api = m_database.library().api();
        ISC_STATUS_ARRAY status{};
        api.dsql_free_statement(status, m_handle.slot(api), DSQL_close);
    }
    m_handle.reset();
}

void Statement::setSql(std::string sql) {
    drop();
    m_sql = std::move(sql);
}

void Statement::drop() noexcept {
    m_handle.reset();
    m_open = false;
    m_rowCount = 0;
}

void Statement::execQuery() {
    if (!m_database.connected())
        throw ClientError(m_database.dottedName() +
                          ": Cannot perform operation -- DB is not open.");
    if (!m_transaction.active())
        throw ClientError(m_transaction.dottedName() + " :Transaction is not active.");

    const ClientApi& api = m_database.library().api();
    const auto dialect = static_cast<unsigned short>(m_database.sqlDialect());
    RawHandle* database = m_database.m_attachment.slot(api);
    RawHandle* transaction = m_transaction.m_handle.slot(api);
    ISC_STATUS_ARRAY status{};
    // A statement object has no name: its database errors carry no component line.
    constexpr std::string_view noName;

    if (isSetGenerator(m_sql)) {
        drop();
        check(api,
              api.dsql_execute_immediate(status, database, transaction, 0, m_sql.c_str(), dialect,
                                         nullptr),
              status, noName);
        return;
    }

    if (m_open) close();
    m_rowCount = 0;
    OutputArea output(1);
    if (!m_handle) {
        check(api, api.dsql_alloc_statement2(status, database, m_handle.slot(api)), status, noName);
    }
    check(api,
          api.dsql_prepare(status, transaction, m_handle.slot(api), 0, m_sql.c_str(), dialect,
                           output.descriptor()),
          status, noName);

    const std::array<char, 1> typeItem{isc_info_sql_stmt_type};
    std::array<char, 16> typeAnswer{};
    check(api,
          api.dsql_sql_info(status, m_handle.slot(api), static_cast<short>(typeItem.size()),
                            typeItem.data(), static_cast<short>(typeAnswer.size()),
                            typeAnswer.data()),
          status, noName);
    const bool isSelect =
        typeAnswer[0] == isc_info_sql_stmt_type &&
        api.vax_integer(typeAnswer.data() + 3,
                        static_cast<short>(api.vax_integer(typeAnswer.data() + 1, 2))) ==
            isc_info_sql_stmt_select;

    if (output.descriptor()->sqld > output.descriptor()->sqln) {
        output.resize(output.descriptor()->sqld);
        check(api, api.dsql_describe(status, m_handle.slot(api), dialect, output.descriptor()),
              status, noName);
    }
    output.bindBuffers();

    check(api, api.dsql_execute(status, transaction, m_handle.slot(api), dialect, nullptr), status,
          noName);
    if (!isSelect) return;
    m_open = true;

    const ISC_STATUS fetched =
        api.dsql_fetch(status, m_handle.slot(api), dialect, output.descriptor());
    if (fetched == noMoreRows) return;
    if (fetched != fetchedRow) check(api, fetched, status, noName);
    m_rowCount = 1;
    m_firstColumn = output.firstColumn();
}

const ColumnValue& Statement::firstColumn() const {
    if (m_rowCount == 0) throw ClientError("Invalid data conversion.");
    return m_firstColumn;
}

void Statement::close() {
    if (!m_open) return;
    m_open = false;
    const ClientApi& api = m_database.library().api();
    ISC_STATUS_ARRAY status{};
    check(api, api.dsql_free_statement(status, m_handle.slot(api), DSQL_close), status, {});
}

}  // namespace db
