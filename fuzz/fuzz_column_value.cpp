// Feeds db::columnAsInteger arbitrary column values: any type code (the known ones and raw
// ones), scale, NULL flag and octets. The conversion may refuse a value only with
// "Invalid data conversion."; what it accepts is checked against a plain reading of the rules.
#include "db/column_value.h"
#include "db/errors.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The type codes of the client library that a select can describe.
constexpr int kTypes[] = {496, 500, 580, 480, 482, 530,   448,   452,   590,   510,   520,
                          540, 550, 560, 570, 580, 32752, 32754, 32756, 32762, 32764, 0};
constexpr std::size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "columnAsInteger: %s\n", what);
        std::abort();
    }
}

template <typename T>
T stored(const std::string& data) {
    T number;
    std::memcpy(&number, data.data(), sizeof(T));
    return number;
}

// A text of blanks, an optional sign and decimal digits, read as a 32-bit integer; nullopt
// when it is not of that form. `fits` tells whether the value is inside the 32-bit range.
std::optional<std::int64_t> plainDecimal(std::string_view text, bool& fits) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    std::int64_t magnitude = 0;
    fits = true;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > 2147483648LL) {
            fits = false;
            magnitude = 2147483648LL * 10;  // stays out of range, never overflows
        }
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    fits = fits && value >= INT32_MIN && value <= INT32_MAX;
    return value;
}

// A text of blanks, an optional sign, "$", "x", "X" or "0x" and hexadecimal digits; nullopt
// when it is not of that form. At most eight digits fit (`fits`); they are the 32 bits of the
// value, sign bit included, and a sign negates within those 32 bits.
std::optional<std::int64_t> plainHex(std::string_view text, bool& fits) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("0x") || rest.starts_with("0X"))
        i += 2;
    else if (rest.starts_with("$") || rest.starts_with("x") || rest.starts_with("X"))
        i += 1;
    else
        return std::nullopt;
    if (i == text.size()) return std::nullopt;
    std::uint32_t bits = 0;
    const std::size_t digits = text.size() - i;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        bits = bits * 16 + digit;  // wraps past eight digits, which do not fit anyway
    }
    fits = digits <= 8;
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
}

void checkText(const std::string& data, std::optional<std::int64_t> result) {
    if (result) check(*result >= INT32_MIN && *result <= INT32_MAX, "text beyond 32 bits");
    bool fits = false;
    if (const auto value = plainDecimal(data, fits)) {
        check(result.has_value() == fits, "decimal text accepted or refused wrongly");
        if (result) check(*result == *value, "decimal text read wrongly");
    }
    if (const auto value = plainHex(data, fits)) {
        check(result.has_value() == fits, "hexadecimal text accepted or refused wrongly");
        if (result) check(*result == *value, "hexadecimal text read wrongly");
    }
    // Trailing blanks (a CHAR value shorter than its column) are never accepted.
    if (!data.empty() && data.back() == ' ') check(!result, "trailing blank accepted");
}

void checkExact(std::int64_t number, int scale, std::optional<std::int64_t> result) {
    if (scale > 0) return;  // positive scales only multiply; a refusal there is an overflow
    check(result.has_value(), "exact numeric refused");
    __int128 divisor = 1;
    for (int i = 0; i < -scale && divisor <= INT64_MAX; ++i) divisor *= 10;
    check(*result == static_cast<std::int64_t>(number / divisor), "exact numeric scaled wrongly");
}

void checkFloat(double number, std::optional<std::int64_t> result) {
    const double whole = std::trunc(number);
    const bool fits = whole >= -9223372036854775808.0 && whole < 9223372036854775808.0;
    check(result.has_value() == fits, "floating point accepted or refused wrongly");
    if (result)
        check(*result == static_cast<std::int64_t>(whole), "floating point truncated wrongly");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 3) return 0;
    db::ColumnValue value;
    // First octet: a known type code by index, or with the high bit set a raw code from the
    // next two octets; then the NULL flag and the nullable bit, the scale, and the data.
    std::size_t at = 0;
    if (bytes[at] & 0x80) {
        if (size < 5) return 0;
        value.sqlType = static_cast<int>(bytes[at + 1] | (bytes[at + 2] << 8));
        at += 3;
    } else {
        value.sqlType = kTypes[bytes[at] % kTypeCount];
        at += 1;
    }
    value.isNull = (bytes[at] & 1) != 0;
    value.sqlType |= (bytes[at] >> 1) & 1;
    value.scale = static_cast<std::int8_t>(bytes[at + 1]);
    at += 2;
    value.data.assign(reinterpret_cast<const char*>(bytes + at), size - at);

    std::optional<std::int64_t> result;
    try {
        result = db::columnAsInteger(value);
    } catch (const db::ClientError& e) {
        check(std::string_view(e.what()) == "Invalid data conversion.", "unexpected message");
    }

    const std::string& data = value.data;
    if (value.isNull) {
        check(result == 0, "NULL is not 0");
        return 0;
    }
    switch (value.sqlType & ~1) {
        case 448:
        case 452:
            checkText(data, result);
            break;
        case 496:
            if (data.size() >= 4) checkExact(stored<std::int32_t>(data), value.scale, result);
            break;
        case 500:
            if (data.size() >= 2) checkExact(stored<std::int16_t>(data), value.scale, result);
            break;
        case 580:
            if (data.size() >= 8) checkExact(stored<std::int64_t>(data), value.scale, result);
            break;
        case 480:
        case 530:
            if (data.size() >= 8) checkFloat(stored<double>(data), result);
            break;
        case 482:
            if (data.size() >= 4) checkFloat(stored<float>(data), result);
            break;
        case 590:
            if (data.size() >= 2) check(result == stored<std::int16_t>(data), "truth value");
            break;
        default:
            check(!result, "a type without a conversion was converted");
    }
    return 0;
}
