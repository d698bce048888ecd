/*
 * Turns text lines into the binary blocks that the client takes when it attaches or starts a
 * transaction. Both builders begin with a version octet, split each line at its equals sign, find
 * the name in a constant table and append that entry's code, in the order of the lines. Database
 * entries are followed by a length octet and the value's bytes, while transaction entries are bare
 * codes. An unknown name or an unfit value throws ClientError, so a caller gets a complete block
 * or none.
 */
#include "parameter_blocks.h"

#include "errors.h"

#include <ibase.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace db {

namespace {

// Decides what follows the code in a database block: a length and the text, a length of four and
// the number, or a length of zero. The transaction builder does not consult it.
enum class ValueKind { Text, Number, None };

struct NamedCode {
    std::string_view name;
    unsigned char code;
    ValueKind kind;
};

// The published parameter names without their isc_dpb_ prefix, with how each one's value
// is written into the block.
constexpr std::array databaseParameters{
    NamedCode{"user_name", isc_dpb_user_name, ValueKind::Text},
    NamedCode{"password", isc_dpb_password, ValueKind::Text},
    NamedCode{"lc_ctype", isc_dpb_lc_ctype, ValueKind::Text},
    NamedCode{"sql_role_name", isc_dpb_sql_role_name, ValueKind::Text},
    NamedCode{"lc_messages", isc_dpb_lc_messages, ValueKind::Text},
    NamedCode{"process_name", isc_dpb_process_name, ValueKind::Text},
    NamedCode{"sql_dialect", isc_dpb_sql_dialect, ValueKind::Number},
    NamedCode{"num_buffers", isc_dpb_num_buffers, ValueKind::Number},
    NamedCode{"connect_timeout", isc_dpb_connect_timeout, ValueKind::Number},
    NamedCode{"dummy_packet_interval", isc_dpb_dummy_packet_interval, ValueKind::Number},
    NamedCode{"force_write", isc_dpb_force_write, ValueKind::Number},
    NamedCode{"no_garbage_collect", isc_dpb_no_garbage_collect, ValueKind::None},
    NamedCode{"no_db_triggers", isc_dpb_no_db_triggers, ValueKind::None},
};

// The published transaction parameter names without their isc_tpb_ prefix.
constexpr std::array transactionParameters{
    NamedCode{"consistency", isc_tpb_consistency, ValueKind::None},
    NamedCode{"concurrency", isc_tpb_concurrency, ValueKind::None},
    NamedCode{"shared", isc_tpb_shared, ValueKind::None},
    NamedCode{"protected", isc_tpb_protected, ValueKind::None},
    NamedCode{"exclusive", isc_tpb_exclusive, ValueKind::None},
    NamedCode{"wait", isc_tpb_wait, ValueKind::None},
    NamedCode{"nowait", isc_tpb_nowait, ValueKind::None},
    NamedCode{"read", isc_tpb_read, ValueKind::None},
    NamedCode{"write", isc_tpb_write, ValueKind::None},
    NamedCode{"ignore_limbo", isc_tpb_ignore_limbo, ValueKind::None},
    NamedCode{"read_committed", isc_tpb_read_committed, ValueKind::None},
    NamedCode{"autocommit", isc_tpb_autocommit, ValueKind::None},
    NamedCode{"rec_version", isc_tpb_rec_version, ValueKind::None},
    NamedCode{"no_rec_version", isc_tpb_no_rec_version, ValueKind::None},
    NamedCode{"restart_requests", isc_tpb_restart_requests, ValueKind::None},
    NamedCode{"no_auto_undo", isc_tpb_no_auto_undo, ValueKind::None},
};

struct Line {
    std::string_view name;
    std::string_view value;
    bool hasValue;
};

// Cuts at the first equals sign, so a value may hold more of them: "password=a=b" gives the name
// "password" and the value "a=b". Nothing is trimmed, so a blank before the sign becomes part of
// the name and the lookup fails. The result points into line, whose text must outlive it.
Line split(std::string_view line) {
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return {line, {}, false};
    return {line.substr(0, equals), line.substr(equals + 1), true};
}

// Compares names exactly, case included. The returned reference points into table, so the table
// must outlive its use; the two constant tables here last as long as the program.
template <std::size_t N>
const NamedCode& lookup(const std::array<NamedCode, N>& table, std::string_view name,
                        std::string_view kind) {
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&](const NamedCode& entry) { return entry.name == name; });
    // Only the name goes into the message: the value of a line may be a password.
    if (found == table.end())
        throw ClientError("Unknown " + std::string(kind) + " parameter \"" + std::string(name) +
                          "\"");
    return *found;
}

// The whole value must be a decimal number that fits 32 signed bits. A minus sign is accepted; an
// empty value, a leading plus or blank, trailing characters as in "3x", and an overflow all throw.
void appendNumber(std::string& block, const NamedCode& entry, std::string_view value) {
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc{} || end != value.data() + value.size())
        throw ClientError("Invalid value of database parameter \"" + std::string(entry.name) +
                          "\"");
    // Numbers travel as four octets, least significant first.
    block += static_cast<char>(4);
    // 300 is 0x12C and goes out as 2C 01 00 00. The cast to unsigned keeps the shifts free of sign
    // extension; -1 becomes four octets of FF.
    for (int shift = 0; shift < 32; shift += 8)
        block += static_cast<char>((static_cast<std::uint32_t>(number) >> shift) & 0xFF);
}

}  // namespace

std::string buildDatabaseParameterBlock(const std::vector<std::string>& lines) {
    std::string block(1, static_cast<char>(isc_dpb_version1));
    for (const std::string& text : lines) {
        const Line line = split(text);
        const NamedCode& entry = lookup(databaseParameters, line.name, "database");
        block += static_cast<char>(entry.code);
        switch (entry.kind) {
            case ValueKind::Text:
                // The length has a single octet. Without this check, 256 would be written as 0 and
                // the value's bytes would be read as further parameters. An empty value passes and
                // is written with length 0.
                if (line.value.size() > 255)
                    throw ClientError("Value of database parameter \"" + std::string(entry.name) +
                                      "\" is too long");
                block += static_cast<char>(line.value.size());
                block.append(line.value);
                break;
            case ValueKind::Number:
                appendNumber(block, entry, line.value);
                break;
            case ValueKind::None:
                // The zero length is still needed, because the reader expects one after every
                // code. A value given in the line is ignored.
                block += static_cast<char>(0);
                break;
        }
    }
    return block;
}

std::string buildTransactionParameterBlock(const std::vector<std::string>& lines) {
    std::string block(1, static_cast<char>(isc_tpb_version3));
    // Only the name counts here; anything after an equals sign is dropped. The lines "write" and
    // "nowait" give three octets: the version and two codes. No lines at all give the version
    // alone.
    for (const std::string& text : lines)
        block +=
            static_cast<char>(lookup(transactionParameters, split(text).name, "transaction").code);
    return block;
}

}  // namespace db
