#include "column_value.h"

#include "errors.h"

#include <ibase.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace db {

namespace {

[[noreturn]] void invalidConversion() {
    throw ClientError("Invalid data conversion.");
}

template <typename T>
T stored(const ColumnValue& value) {
    if (value.data.size() < sizeof(T)) invalidConversion();
    T number;
    std::memcpy(&number, value.data.data(), sizeof(T));
    return number;
}

// An exact numeric: the stored integer times 10 to the power of the scale, truncated toward
// zero. Integer division truncates toward zero, so 1275 at scale -2 gives 12 exactly.
std::int64_t scaled(std::int64_t number, int scale) {
    if (scale < 0) {
        for (int i = 0; i < -scale && number != 0; ++i) number /= 10;
        return number;
    }
    for (int i = 0; i < scale; ++i) {
        if (number > std::numeric_limits<std::int64_t>::max() / 10 ||
            number < std::numeric_limits<std::int64_t>::min() / 10)
            invalidConversion();
        number *= 10;
    }
    return number;
}

std::int64_t truncated(double number) {
    const double whole = std::trunc(number);
    // 2^63 is exactly representable; anything at or past it, or NaN, does not fit.
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) invalidConversion();
    return static_cast<std::int64_t>(whole);
}

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A text read as a 32-bit integer: blanks, a sign, then decimal digits, or hexadecimal ones
// after "$", "x", "X" or "0x"; nothing else may follow, not even a blank.
std::int64_t textAsInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == text.size()) invalidConversion();

    std::uint64_t magnitude = 0;
    std::size_t digits = 0;
    for (; i < text.size(); ++i, ++digits) {
        const int digit = digitValue(text[i], hex);
        if (digit < 0) invalidConversion();
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        if (magnitude > 0xFFFFFFFFu) invalidConversion();
    }
    if (hex) {
        // At most eight hexadecimal digits, which fill the 32 bits, sign bit included:
        // $FFFFFFFF is -1. A sign negates within those 32 bits, so -$80000000 stays
        // -2147483648 and never becomes +2147483648.
        if (digits > 8) invalidConversion();
        const auto bits = static_cast<std::uint32_t>(magnitude);
        return static_cast<std::int32_t>(negative ? 0u - bits : bits);
    }
    const std::int64_t number =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max())
        invalidConversion();
    return number;
}

}  // namespace

std::int64_t columnAsInteger(const ColumnValue& value) {
    if (value.isNull) return 0;
    switch (value.sqlType & ~1) {
        case SQL_LONG:
            return scaled(stored<std::int32_t>(value), value.scale);
        case SQL_SHORT:
            return scaled(stored<std::int16_t>(value), value.scale);
        case SQL_INT64:
            return scaled(stored<std::int64_t>(value), value.scale);
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return truncated(stored<double>(value));
        case SQL_FLOAT:
            return truncated(stored<float>(value));
        case SQL_TEXT:
        case SQL_VARYING:
            return textAsInteger(value.data);
        case 590:
            return stored<std::int16_t>(value);  // a 16-bit truth value
        default:
            invalidConversion();
    }
}

bool isWholeNumber(const ColumnValue& value) noexcept {
    return (value.sqlType == SQL_SHORT || value.sqlType == SQL_LONG ||
            value.sqlType == SQL_INT64) &&
           value.scale == 0;
}

std::string columnAsText(const ColumnValue& value) {
    if (value.isNull) return {};
    switch (value.sqlType & ~1) {
        case SQL_TEXT: {
            std::string text = value.data;
            while (!text.empty() && text.back() == ' ') text.pop_back();
            return text;
        }
        case SQL_VARYING:
            return value.data;
        default:
            invalidConversion();
    }
}

}  // namespace db
