// A recording stand-in for gds32.dll, the client library on Windows. Every call is appended,
// with its arguments, to the file named by TORNAVEL_FAKE_GDS32_LOG, one line per call: the
// entry point's name, then tab-separated name=value fields (blocks in hexadecimal, texts as
// the program passed them). It answers from the script named by TORNAVEL_FAKE_GDS32_SCRIPT,
// read at each attach; without one, every attach succeeds and every table's largest ID
// is 100. Script lines ('#' starts a comment; patterns match whole texts, '*' any run):
//
//   attach <pattern> => ok
//   attach <pattern> => fail <sqlcode> <sql-code text> / <status text> / ...
//   statement <pattern> => fail <sqlcode> <sql-code text> / <status text> / ...
//   max <TABLE> <number or null>        "select max(id) from TABLE" delivers it; * = any
//   generator <NAME> <number>           "select gen_id(NAME, 0) from rdb$database" delivers
//                                       it; without a line, null
//   dialect <1 or 3>                    the database's dialect
//   (the monitoring tables' select of who else is attached delivers one row: the program's
//   own attachment, seen by a user who may see every attachment, so a fix is alone)
//   hold <pattern>                      the first statement that matches waits, at its
//                                       prepare or immediate execution, until a file named
//                                       as the log with ".release" added exists (then
//                                       removed); "hold" is logged when it starts to wait
//
// The first matching attach or statement line decides; a statement fails where its text is
// given (the prepare, or the immediate execution).
#include <ibase.h>

#include <windows.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Failure {
    long sqlCode = 0;
    std::vector<std::string> texts;  // the SQL-code text, then the status texts
};

struct Rule {
    std::string pattern;
    std::optional<Failure> failure;  // none: the call succeeds
};

struct Script {
    std::vector<Rule> attaches;
    std::vector<Rule> statements;
    std::map<std::string, std::optional<ISC_INT64>> maxIds;  // "*" is every other table
    std::map<std::string, ISC_INT64> generators;
    int dialect = 3;
    std::vector<std::string> holds;  // patterns of statements still to hold, once each
};

std::optional<std::filesystem::path> pathFromEnvironment(const wchar_t* name) {
    std::wstring value(32768, L'\0');
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 || length >= value.size()) return std::nullopt;
    value.resize(length);
    return std::filesystem::path(value);
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

bool matches(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) return text.empty();
    if (pattern.front() == '*')
        for (std::size_t skip = 0; skip <= text.size(); ++skip)
            if (matches(pattern.substr(1), text.substr(skip))) return true;
    return !text.empty() && pattern.front() == text.front() &&
           matches(pattern.substr(1), text.substr(1));
}

// "ok", or "fail <sqlcode> <text> / <text> / ...".
std::optional<Failure> parseOutcome(const std::string& outcome) {
    if (outcome == "ok") return std::nullopt;
    std::istringstream in(outcome);
    std::string word;
    Failure failure;
    in >> word >> failure.sqlCode;
    std::string rest;
    std::getline(in, rest);
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find(" / ", start);
        if (end == std::string::npos) end = rest.size();
        failure.texts.push_back(trimmed(std::string_view(rest).substr(start, end - start)));
        start = end + 3;
    }
    return failure;
}

Script readScript() {
    Script script;
    const auto file = pathFromEnvironment(L"TORNAVEL_FAKE_GDS32_SCRIPT");
    if (!file) return script;
    std::ifstream in(*file);
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        const auto space = line.find(' ');
        const std::string keyword = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : trimmed(line.substr(space));
        if (keyword == "attach" || keyword == "statement") {
            const auto arrow = rest.find("=>");
            Rule rule{trimmed(rest.substr(0, arrow)),
                      parseOutcome(trimmed(rest.substr(arrow + 2)))};
            (keyword == "attach" ? script.attaches : script.statements).push_back(rule);
        } else if (keyword == "max") {
            std::istringstream fields(rest);
            std::string table, value;
            fields >> table >> value;
            script.maxIds[table] =
                value == "null" ? std::nullopt : std::optional<ISC_INT64>(std::stoll(value));
        } else if (keyword == "generator") {
            std::istringstream fields(rest);
            std::string generator, value;
            fields >> generator >> value;
            script.generators[generator] = std::stoll(value);
        } else if (keyword == "dialect") {
            script.dialect = std::stoi(rest);
        } else if (keyword == "hold") {
            script.holds.push_back(rest);
        }
    }
    return script;
}

// Read again at every attach, so that each connection of a test can have its own.
Script current;

const Script& script() {
    return current;
}

// ---- The log ----------------------------------------------------------------------------

std::string hex(const char* bytes, std::size_t length) {
    std::string out;
    char octet[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(octet, sizeof octet, i == 0 ? "%02x" : " %02x",
                      static_cast<unsigned char>(bytes[i]));
        out += octet;
    }
    return out;
}

// One call: its name, then "name=value" fields.
class LogLine {
public:
    explicit LogLine(const char* call) : m_line(call) {}
    ~LogLine() {
        const auto file = pathFromEnvironment(L"TORNAVEL_FAKE_GDS32_LOG");
        if (file) std::ofstream(*file, std::ios::app | std::ios::binary) << m_line << '\n';
    }
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;
    LogLine& field(const char* name, const std::string& value) {
        m_line.append("\t").append(name).append("=").append(value);
        return *this;
    }
    LogLine& field(const char* name, long long value) { return field(name, std::to_string(value)); }

private:
    std::string m_line;
};

// ---- Answers ----------------------------------------------------------------------------

// The failure being reported, for isc_sqlcode, isc_sql_interprete and fb_interpret.
Failure lastFailure;

// Fills the status vector with the failure's status texts as interpreted strings and
// returns the status, or returns 0 when there is no failure.
ISC_STATUS fail(ISC_STATUS* status, const std::optional<Failure>& failure) {
    if (!failure) return 0;
    lastFailure = *failure;
    constexpr ISC_STATUS anyCode = 335544569;  // isc_dsql_error; the texts carry the meaning
    std::size_t i = 0;
    status[i++] = isc_arg_gds;
    status[i++] = anyCode;
    for (std::size_t t = 1; t < lastFailure.texts.size() && i + 3 < ISC_STATUS_LENGTH; ++t) {
        status[i++] = isc_arg_interpreted;
        status[i++] = reinterpret_cast<ISC_STATUS>(lastFailure.texts[t].c_str());
    }
    status[i] = isc_arg_end;
    return anyCode;
}

// A statement the script holds waits here until the test releases it.
void holdIfAsked(const std::string& text) {
    auto& holds = current.holds;
    const auto held = std::find_if(holds.begin(), holds.end(), [&text](const std::string& pattern) {
        return matches(pattern, text);
    });
    if (held == holds.end()) return;
    holds.erase(held);
    LogLine("hold").field("sql", text);
    const auto log = pathFromEnvironment(L"TORNAVEL_FAKE_GDS32_LOG");
    if (!log) return;
    std::filesystem::path release = *log;
    release += ".release";
    std::error_code ignored;
    while (!std::filesystem::exists(release, ignored)) Sleep(20);
    std::filesystem::remove(release, ignored);
}

std::optional<Failure> outcomeOf(const std::vector<Rule>& rules, std::string_view text) {
    for (const Rule& rule : rules)
        if (matches(rule.pattern, text)) return rule.failure;
    return std::nullopt;
}

std::string textOf(const ISC_SCHAR* text, long length) {
    return length == 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(length));
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// What each prepared statement delivers: the largest ID of its table or the generator's
// value, or null.
struct Prepared {
    bool select = false;
    std::optional<ISC_INT64> value;
    bool attachments = false;  // the select of the attachments (MON$ATTACHMENTS)
    bool fetched = false;
};

// The attachments' select has six columns: whether the row is the program's own, four texts
// (user, address, process, since when) and whether this user may see every attachment. Each
// is described as an INTEGER; its one row is the program's own attachment, seen by a user who
// may see them all: nobody else is attached.
constexpr short attachmentColumns = 6;

void describeAttachments(XSQLDA* output) {
    output->sqld = attachmentColumns;
    if (output->sqln < attachmentColumns) return;  // described again in full
    for (short i = 0; i < attachmentColumns; ++i) {
        output->sqlvar[i].sqltype = SQL_LONG | 1;
        output->sqlvar[i].sqlscale = 0;
        output->sqlvar[i].sqllen = 4;
    }
}

void putOwnAttachment(const XSQLDA* output) {
    for (short i = 0; i < attachmentColumns; ++i) {
        const ISC_LONG value = i == 0 || i == attachmentColumns - 1 ? 1 : 0;
        std::memcpy(output->sqlvar[i].sqldata, &value, sizeof value);
        *output->sqlvar[i].sqlind = 0;
    }
}
std::map<FB_API_HANDLE, Prepared> statements;
std::uint32_t nextHandle = 1;

// A number, or a pointer on 32-bit Windows: the client's own handle type.
FB_API_HANDLE newHandle() {
    return std::bit_cast<FB_API_HANDLE>(nextHandle++);
}

Prepared prepared(const std::string& sql) {
    Prepared answer;
    const std::string text = upper(sql);
    answer.select = text.starts_with("SELECT");
    answer.attachments = text.find("FROM MON$ATTACHMENTS") != std::string::npos;
    constexpr std::string_view maxOf = "SELECT MAX(ID) FROM ";
    if (text.starts_with(maxOf)) {
        const std::string table = trimmed(std::string_view(text).substr(maxOf.size()));
        const auto& ids = script().maxIds;
        auto found = ids.find(table);
        if (found == ids.end()) found = ids.find("*");
        answer.value = found != ids.end() ? found->second : std::optional<ISC_INT64>(100);
    }
    constexpr std::string_view valueOf = "SELECT GEN_ID(";
    if (text.starts_with(valueOf)) {
        const std::string generator =
            trimmed(text.substr(valueOf.size(), text.find(',') - valueOf.size()));
        const auto& values = script().generators;
        if (const auto found = values.find(generator); found != values.end())
            answer.value = found->second;
    }
    return answer;
}

}  // namespace

// ---- The entry points -----------------------------------------------------------------------

ISC_STATUS ISC_EXPORT isc_attach_database(ISC_STATUS* status, short nameLength,
                                          const ISC_SCHAR* name, isc_db_handle* handle,
                                          short dpbLength, const ISC_SCHAR* dpb) {
    current = readScript();
    const std::string database = textOf(name, nameLength);
    LogLine("isc_attach_database")
        .field("name", database)
        .field("dpb", hex(dpb, static_cast<std::size_t>(dpbLength)));
    if (const ISC_STATUS failed = fail(status, outcomeOf(script().attaches, database)))
        return failed;
    *handle = newHandle();
    return 0;
}

ISC_STATUS ISC_EXPORT isc_detach_database(ISC_STATUS*, isc_db_handle* handle) {
    LogLine("isc_detach_database");
    *handle = 0;
    return 0;
}

ISC_STATUS ISC_EXPORT isc_database_info(ISC_STATUS*, isc_db_handle*, short itemsLength,
                                        const ISC_SCHAR* items, short length, ISC_SCHAR* answer) {
    LogLine("isc_database_info").field("items", hex(items, static_cast<std::size_t>(itemsLength)));
    std::memset(answer, 0, static_cast<std::size_t>(length));
    // item, two-octet length, value; then the end
    answer[0] = items[0];
    if (items[0] == isc_info_db_sql_dialect) {
        answer[1] = 1;
        answer[3] = static_cast<char>(script().dialect);
        answer[4] = isc_info_end;
    } else if (items[0] == isc_info_attachment_id) {
        answer[1] = 4;
        answer[3] = 7;
        answer[7] = isc_info_end;
    } else {
        answer[0] = isc_info_end;
    }
    return 0;
}

ISC_LONG ISC_EXPORT isc_vax_integer(const ISC_SCHAR* bytes, short length) {
    LogLine("isc_vax_integer").field("bytes", hex(bytes, static_cast<std::size_t>(length)));
    ISC_LONG value = 0;
    for (short i = 0; i < length; ++i)
        value |= static_cast<ISC_LONG>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return value;
}

ISC_STATUS ISC_EXPORT isc_start_multiple(ISC_STATUS*, isc_tr_handle* handle, short count,
                                         void* entries) {
    // Each entry as the client reads it: the database handle, the TPB's length, the TPB.
    struct Entry {
        isc_db_handle* database;
        int tpbLength;
        const char* tpb;
    };
    LogLine line("isc_start_multiple");
    line.field("count", count);
    const auto* entry = static_cast<const Entry*>(entries);
    for (short i = 0; i < count; ++i)
        line.field("tpb", hex(entry[i].tpb, static_cast<std::size_t>(entry[i].tpbLength)));
    *handle = newHandle();
    return 0;
}

ISC_STATUS ISC_EXPORT isc_commit_retaining(ISC_STATUS*, isc_tr_handle*) {
    LogLine("isc_commit_retaining");
    return 0;
}

ISC_STATUS ISC_EXPORT isc_rollback_transaction(ISC_STATUS*, isc_tr_handle* handle) {
    LogLine("isc_rollback_transaction");
    *handle = 0;
    return 0;
}

ISC_STATUS ISC_EXPORT isc_dsql_alloc_statement2(ISC_STATUS*, isc_db_handle*,
                                                isc_stmt_handle* handle) {
    LogLine("isc_dsql_alloc_statement2");
    *handle = newHandle();
    return 0;
}

ISC_STATUS ISC_EXPORT isc_dsql_prepare(ISC_STATUS* status, isc_tr_handle*, isc_stmt_handle* handle,
                                       unsigned short length, const ISC_SCHAR* sql,
                                       unsigned short dialect, XSQLDA* output) {
    const std::string text = textOf(sql, length);
    LogLine("isc_dsql_prepare").field("dialect", dialect).field("sql", text);
    holdIfAsked(text);
    if (const ISC_STATUS failed = fail(status, outcomeOf(script().statements, text))) return failed;
    const Prepared answer = prepared(text);
    statements[*handle] = answer;
    if (output != nullptr && answer.attachments) {
        describeAttachments(output);
    } else if (output != nullptr && answer.select) {
        // One nullable column, an INTEGER unless the value needs a BIGINT.
        const bool wide =
            answer.value && (*answer.value > 2147483647 || *answer.value < -2147483647);
        output->sqld = 1;
        output->sqlvar[0].sqltype = static_cast<short>((wide ? SQL_INT64 : SQL_LONG) | 1);
        output->sqlvar[0].sqlscale = 0;
        output->sqlvar[0].sqllen = static_cast<short>(wide ? 8 : 4);
    }
    return 0;
}

ISC_STATUS ISC_EXPORT isc_dsql_sql_info(ISC_STATUS*, isc_stmt_handle* handle, short itemsLength,
                                        const ISC_SCHAR* items, short length, ISC_SCHAR* answer) {
    LogLine("isc_dsql_sql_info").field("items", hex(items, static_cast<std::size_t>(itemsLength)));
    std::memset(answer, 0, static_cast<std::size_t>(length));
    answer[0] = isc_info_sql_stmt_type;
    answer[1] = 4;
    answer[3] = statements[*handle].select ? isc_info_sql_stmt_select : isc_info_sql_stmt_ddl;
    answer[7] = isc_info_end;
    return 0;
}

ISC_STATUS ISC_EXPORT isc_dsql_describe(ISC_STATUS*, isc_stmt_handle* handle,
                                        unsigned short dialect, XSQLDA* output) {
    LogLine("isc_dsql_describe").field("dialect", dialect);
    if (statements[*handle].attachments) describeAttachments(output);
    return 0;
}

ISC_STATUS ISC_EXPORT isc_dsql_execute(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle* handle,
                                       unsigned short dialect, const XSQLDA*) {
    LogLine("isc_dsql_execute").field("dialect", dialect);
    statements[*handle].fetched = false;
    return 0;
}

ISC_STATUS ISC_EXPORT isc_dsql_fetch(ISC_STATUS*, isc_stmt_handle* handle, unsigned short dialect,
                                     const XSQLDA* output) {
    LogLine("isc_dsql_fetch").field("dialect", dialect);
    Prepared& statement = statements[*handle];
    if (statement.fetched) return 100;  // no more rows
    statement.fetched = true;
    if (statement.attachments) {
        putOwnAttachment(output);
        return 0;
    }
    const XSQLVAR& column = output->sqlvar[0];
    *column.sqlind = statement.value ? 0 : -1;
    const ISC_INT64 value = statement.value.value_or(0);
    if (column.sqllen == 8) {
        std::memcpy(column.sqldata, &value, 8);
    } else {
        const auto narrow = static_cast<ISC_LONG>(value);
        std::memcpy(column.sqldata, &narrow, 4);
    }
    return 0;
}

ISC_STATUS ISC_EXPORT isc_dsql_free_statement(ISC_STATUS*, isc_stmt_handle* handle,
                                              unsigned short option) {
    LogLine("isc_dsql_free_statement").field("option", option);
    if (option == DSQL_drop) {
        statements.erase(*handle);
        *handle = 0;
    }
    return 0;
}

ISC_STATUS ISC_EXPORT isc_dsql_execute_immediate(ISC_STATUS* status, isc_db_handle*, isc_tr_handle*,
                                                 unsigned short length, const ISC_SCHAR* sql,
                                                 unsigned short dialect, const XSQLDA*) {
    const std::string text = textOf(sql, length);
    LogLine("isc_dsql_execute_immediate")
        .field("dialect", dialect)
        .field("length", length)
        .field("sql", text);
    holdIfAsked(text);
    return fail(status, outcomeOf(script().statements, text));
}

ISC_LONG ISC_EXPORT isc_sqlcode(const ISC_STATUS*) {
    LogLine("isc_sqlcode");
    return static_cast<ISC_LONG>(lastFailure.sqlCode);
}

void ISC_EXPORT isc_sql_interprete(short sqlCode, ISC_SCHAR* buffer, short length) {
    LogLine("isc_sql_interprete").field("sqlcode", sqlCode);
    const std::string text = lastFailure.texts.empty() ? "" : lastFailure.texts.front();
    std::snprintf(buffer, static_cast<std::size_t>(length), "%s", text.c_str());
}

// Walks the status vector this library filled: the error code, then one interpreted text
// per call.
ISC_LONG ISC_EXPORT fb_interpret(ISC_SCHAR* buffer, unsigned int length,
                                 const ISC_STATUS** vector) {
    LogLine("fb_interpret");
    const ISC_STATUS* cursor = *vector;
    if (cursor[0] == isc_arg_gds) cursor += 2;
    if (cursor[0] != isc_arg_interpreted) return 0;
    const auto* text = reinterpret_cast<const char*>(cursor[1]);
    std::snprintf(buffer, length, "%s", text);
    *vector = cursor + 2;
    return static_cast<ISC_LONG>(std::strlen(buffer));
}
