#pragma once

#include <cstdint>
#include <string>

namespace db {

/// One column value as the client library delivered it: its SQL type code (nullable bit
/// cleared), its scale, and its raw octets (for VARCHAR, the text without its length word).
struct ColumnValue {
    int sqlType = 0;
    int scale = 0;
    bool isNull = true;
    std::string data;
};

/// The value as an integer, by its type: NULL is 0; exact numerics are scaled and truncated
/// toward zero; floating point is truncated toward zero; text is read as an integer
/// (decimal, or hexadecimal after "$", "x", "X" or "0x"); a truth value is its 16-bit
/// value. Anything else throws ClientError "Invalid data conversion.".
[[nodiscard]] std::int64_t columnAsInteger(const ColumnValue& value);

/// True for a SMALLINT, INTEGER or BIGINT value without a scale (NUMERIC(n,0) stored as
/// one of them counts too), NULL or not.
[[nodiscard]] bool isWholeNumber(const ColumnValue& value) noexcept;

/// A text value (CHAR, VARCHAR) as stored, with the blanks that pad a CHAR value cut off;
/// NULL is empty. Names read from the system tables come this way. Anything else throws
/// ClientError "Invalid data conversion.".
[[nodiscard]] std::string columnAsText(const ColumnValue& value);

}  // namespace db
