/*
 * Feeds hand-built column values to the two conversions, columnAsInteger and columnAsText, without
 * opening a connection. A table drives the integer half: a row carries the type code, scale, NULL
 * flag and raw octets a fetch would deliver, plus the number expected or none for a refusal.
 * Numeric types are checked for scaling and truncation, text for its own stricter grammar, and the
 * remaining types for being refused. The text half then checks which blanks survive and that a
 * number is not turned into text.
 */
#include "db/column_value.h"
#include "db/errors.h"
#include "tests/support/fake_client.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using fake::raw;

struct ConversionCase {
    const char* name;
    db::ColumnValue value;
    std::optional<std::int64_t> expected;  // none: "Invalid data conversion."
};

// Builds a value that is not NULL; the NULL row has to spell out its braces because the flag is
// fixed to false here. The scale is a power of ten: 1275 with scale -2 stands for 12.75, and 7
// with scale 2 for 700.
db::ColumnValue column(int type, std::string data, int scale = 0) {
    return {type, scale, false, std::move(data)};
}

// Text is held to 32 bits although BIGINT is not. Hex digits are counted, eight at most, and taken
// as a 32-bit pattern before the sign applies: $FFFFFFFF is -1, so -$FFFFFFFF is 1, while
// -$80000000 wraps back to itself. Leading blanks pass but a trailing one is refused, which is why
// a padded CHAR fails.
TEST(ColumnValue, ConvertsByTypeOrRefuses) {
    const ConversionCase cases[] = {
        {"NULL of any type is 0", {SQL_TIMESTAMP, 0, true, {}}, 0},
        {"INTEGER", column(SQL_LONG, raw<std::int32_t>(-42)), -42},
        {"SMALLINT", column(SQL_SHORT, raw<std::int16_t>(32767)), 32767},
        {"BIGINT above 32 bits stays whole", column(SQL_INT64, raw<std::int64_t>(5000000000)),
         5000000000},
        {"NUMERIC(9,2) 12.75 truncates to 12", column(SQL_LONG, raw<std::int32_t>(1275), -2), 12},
        {"NUMERIC(9,2) -12.75 truncates to -12", column(SQL_LONG, raw<std::int32_t>(-1275), -2),
         -12},
        {"NUMERIC(18,4) large", column(SQL_INT64, raw<std::int64_t>(123456789012345), -4),
         12345678901},
        {"positive scale multiplies", column(SQL_SHORT, raw<std::int16_t>(7), 2), 700},
        {"positive scale past 64 bits", column(SQL_INT64, raw<std::int64_t>(INT64_MAX / 5), 1),
         std::nullopt},
        {"DOUBLE truncates toward zero", column(SQL_DOUBLE, raw(-99.99)), -99},
        {"FLOAT truncates toward zero", column(SQL_FLOAT, raw(12.75f)), 12},
        {"DOUBLE beyond 64 bits", column(SQL_DOUBLE, raw(1e19)), std::nullopt},
        {"DOUBLE NaN", column(SQL_DOUBLE, raw(std::numeric_limits<double>::quiet_NaN())),
         std::nullopt},
        {"VARCHAR decimal", column(SQL_VARYING, "  -17"), -17},
        {"VARCHAR plus sign", column(SQL_VARYING, "+17"), 17},
        {"VARCHAR hex after $", column(SQL_VARYING, "$1F"), 31},
        {"VARCHAR hex after 0x", column(SQL_VARYING, "0x1f"), 31},
        {"VARCHAR hex after X", column(SQL_VARYING, "X10"), 16},
        {"eight hex digits fill the sign bit", column(SQL_VARYING, "$FFFFFFFF"), -1},
        {"nine hex digits overflow", column(SQL_VARYING, "$100000000"), std::nullopt},
        {"nine hex digits, even of a small value", column(SQL_VARYING, "$000000001"), std::nullopt},
        {"eight hex digits of a small value", column(SQL_VARYING, "0x00000001"), 1},
        {"hex sign bit alone", column(SQL_VARYING, "$80000000"), -2147483648LL},
        {"negated hex stays within 32 bits", column(SQL_VARYING, "-$80000000"), -2147483648LL},
        {"negated hex of -1 is 1", column(SQL_VARYING, "-$FFFFFFFF"), 1},
        {"negated small hex", column(SQL_VARYING, "-x1F"), -31},
        {"hex prefix without digits", column(SQL_VARYING, "0x"), std::nullopt},
        {"32-bit bounds", column(SQL_VARYING, "-2147483648"), -2147483648LL},
        {"above 32 bits", column(SQL_VARYING, "2147483648"), std::nullopt},
        {"empty text", column(SQL_VARYING, ""), std::nullopt},
        {"sign alone", column(SQL_VARYING, "-"), std::nullopt},
        {"trailing blank", column(SQL_VARYING, "12 "), std::nullopt},
        {"decimal point", column(SQL_VARYING, "1.5"), std::nullopt},
        {"CHAR(10) keeps its padding and fails", column(SQL_TEXT, "42        "), std::nullopt},
        {"CHAR filled to its length", column(SQL_TEXT, "0000000042"), 42},
        {"16-bit truth value sign-extended", column(590, raw<std::int16_t>(-1)), -1},
        {"DATE", column(SQL_TYPE_DATE, raw<std::int32_t>(1)), std::nullopt},
        {"TIMESTAMP", column(SQL_TIMESTAMP, raw<std::int64_t>(1)), std::nullopt},
        {"Firebird BOOLEAN", column(SQL_BOOLEAN, "\x01"), std::nullopt},
        {"BLOB", column(SQL_BLOB, raw<std::int64_t>(1)), std::nullopt},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(db::columnAsInteger(c.value), *c.expected);
        } else {
            // The exception is caught by hand because its text is compared too. ADD_FAILURE does
            // not throw, so a row that converts wrongly is reported and the remaining rows still
            // run.
            try {
                (void)db::columnAsInteger(c.value);
                ADD_FAILURE() << "converted";
            } catch (const db::ClientError& e) {
                EXPECT_STREQ(e.what(), "Invalid data conversion.");
            }
        }
    }
}

// Names from the system tables: CHAR columns padded with blanks, which are cut off.
TEST(ColumnValue, TextAsStoredWithoutThePaddingOfChar) {
    EXPECT_EQ(db::columnAsText(column(SQL_TEXT, "RDB$1      ")), "RDB$1");
    // Only the padding at the end goes; the leading blank and the inner one belong to the name.
    EXPECT_EQ(db::columnAsText(column(SQL_TEXT, " A B  ")), " A B");
    // A VARCHAR carries its own length, so its trailing blanks are data and stay.
    EXPECT_EQ(db::columnAsText(column(SQL_VARYING, "X  ")), "X  ");
    EXPECT_EQ(db::columnAsText(db::ColumnValue{}), "");  // NULL
    EXPECT_THROW((void)db::columnAsText(column(SQL_LONG, raw<std::int32_t>(1))), db::ClientError);
}

}  // namespace
