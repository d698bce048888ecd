// A key column's type as the reports name it, the largest key it holds for a generator, and
// the keys left, from the catalogue's figures alone.
#include "resync/key_limits.h"
#include "resync/company_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

using resync::ColumnType;

constexpr std::int64_t int32Largest = 2147483647;
// Generators are 64-bit, so this caps even a 128-bit column.
constexpr std::int64_t int64Largest = std::numeric_limits<std::int64_t>::max();

TEST(KeyLimits, EachTypeByNameAndLimitInBothDialects) {
    struct Case {
        const char* name;
        // In the cases' order: type code, subtype (1 for NUMERIC, 2 for DECIMAL), precision, scale
        // as a negative number, length in characters, length in bytes.
        ColumnType type;
        const char* typeName;
        // Empty means the column has no key limit, as for scaled, text and date columns. Dialect 1
        // holds the 64-bit and wider integers to the 32-bit limit, and is the only one to give
        // DOUBLE PRECISION a limit.
        std::optional<std::int64_t> dialect3;
        std::optional<std::int64_t> dialect1;
    };
    // Names are completed where the catalogue holds zeros: a scaled 8-byte column without a
    // precision is named with 18 digits, and a CHAR without a character length takes its byte
    // length, 12.
    const Case cases[] = {
        {"smallint", {7, 0, 0, 0, 0, 2}, "SMALLINT", 32767, 32767},
        {"integer", {8, 0, 0, 0, 0, 4}, "INTEGER", int32Largest, int32Largest},
        {"bigint", {16, 0, 0, 0, 0, 8}, "BIGINT", int64Largest, int32Largest},
        {"int128: the generator's own limit",
         {26, 0, 0, 0, 0, 16},
         "INT128",
         int64Largest,
         int32Largest},
        // Stored as INTEGER and held to the INTEGER's range, not to 9 digits.
        {"numeric(9,0)", {8, 1, 9, 0, 0, 4}, "NUMERIC(9,0)", int32Largest, int32Largest},
        {"numeric(4,0) is a smallint", {7, 1, 4, 0, 0, 2}, "NUMERIC(4,0)", 32767, 32767},
        {"decimal(4,0) is an integer",
         {8, 2, 4, 0, 0, 4},
         "DECIMAL(4,0)",
         int32Largest,
         int32Largest},
        {"numeric(18,0)", {16, 1, 18, 0, 0, 8}, "NUMERIC(18,0)", int64Largest, int32Largest},
        {"numeric(38,0) is 128 bits",
         {26, 1, 38, 0, 0, 16},
         "NUMERIC(38,0)",
         int64Largest,
         int32Largest},
        {"scaled", {8, 1, 9, -2, 0, 4}, "NUMERIC(9,2)", std::nullopt, std::nullopt},
        {"scaled without a declared precision",
         {16, 0, 0, -3, 0, 8},
         "NUMERIC(18,3)",
         std::nullopt,
         std::nullopt},
        // Dialect 1's NUMERIC(15,0): the catalogue keeps no precision.
        {"double", {27, 0, 0, 0, 0, 8}, "DOUBLE PRECISION", std::nullopt, int32Largest},
        {"float", {10, 0, 0, 0, 0, 4}, "FLOAT", std::nullopt, std::nullopt},
        {"varchar", {37, 0, 0, 0, 10, 40}, "VARCHAR(10)", std::nullopt, std::nullopt},
        {"char without a character length",
         {14, 0, 0, 0, 0, 12},
         "CHAR(12)",
         std::nullopt,
         std::nullopt},
        {"date", {12, 0, 0, 0, 0, 4}, "DATE", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resync::typeName(c.type), c.typeName);
        EXPECT_EQ(resync::keyLimit(c.type, 3), c.dialect3);
        EXPECT_EQ(resync::keyLimit(c.type, 1), c.dialect1);
    }
}

// Keys left are the limit less the higher of the generator's value and the largest key: 2147483647
// - 2000000000 = 147483647, whichever of the two holds the 2000000000.
TEST(KeyLimits, KeysLeftCountFromTheGeneratorOrTheLargestKeyWhicheverIsHigher) {
    const ColumnType integer{8, 0, 0, 0, 0, 4};
    const ColumnType bigint{16, 0, 0, 0, 0, 8};
    const ColumnType text{37, 0, 0, 0, 10, 40};
    struct Case {
        const char* name;
        ColumnType type;
        // This and the next two are the inputs copied into the row; an empty one stands for a
        // value that was not read or not set.
        std::optional<std::int64_t> current;
        std::optional<std::int64_t> largestId;
        std::optional<std::int64_t> newValue;
        // When true, the count starts from newValue and not from the higher of the other two: with
        // a generator lowered from 2000000000 to 12, 2147483635 keys are left.
        bool afterFix;
        // Goes below zero once the generator is past the limit: 2147483647 - 3000000000 =
        // -852516353. The constants are 64-bit, so the subtraction does not overflow.
        std::optional<std::int64_t> keysLeft;
        // Not capped at 100, so 3000000000 in an INTEGER gives about 139.7, but held at 0 for
        // negative values.
        std::optional<double> usedPercent;
    };
    // With the generator at the smallest 64-bit value, the true difference from the BIGINT limit
    // would be 2^64 - 1, which does not fit, so the largest 64-bit value is expected instead.
    const Case cases[] = {
        {"generator ahead", integer, 2000000000, 12, std::nullopt, false, 147483647,
         2000000000.0 / 2147483647.0 * 100.0},
        {"table ahead of its generator", integer, 5, 2000000000, std::nullopt, false, 147483647,
         2000000000.0 / 2147483647.0 * 100.0},
        {"at the limit", integer, int32Largest, 7, std::nullopt, false, 0, 100.0},
        {"past the limit: the next insert fails", integer, 3000000000, 7, std::nullopt, false,
         int32Largest - 3000000000, 3000000000.0 / 2147483647.0 * 100.0},
        {"negative: nothing of the positive range used", integer, -10, -20, std::nullopt, false,
         int32Largest + 10, 0.0},
        {"far below zero leaves every key a 64-bit count holds", bigint,
         std::numeric_limits<std::int64_t>::min(), std::nullopt, std::nullopt, false, int64Largest,
         0.0},
        {"a fix counts from the value it left", integer, 2000000000, 12, 12, true,
         int32Largest - 12, 12.0 / 2147483647.0 * 100.0},
        {"a failed table counts from the generator", integer, 100, std::nullopt, std::nullopt,
         false, int32Largest - 100, 100.0 / 2147483647.0 * 100.0},
        {"nothing read", integer, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt,
         std::nullopt},
        {"text keys have no limit", text, 2000000000, 120, std::nullopt, false, std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new row for each case, so no result carries over from the one before.
        resync::GeneratorRow row;
        row.current = c.current;
        row.largestId = c.largestId;
        row.newValue = c.newValue;
        // Fills in the key type, limit, keys left and percentage on the row it is given. Dialect 3
        // throughout; the dialect 1 limits are covered by the test above.
        resync::applyKeyLimit(row, c.type, 3, c.afterFix);
        EXPECT_EQ(row.keyType, resync::typeName(c.type));
        EXPECT_EQ(row.keyLimit, resync::keyLimit(c.type, 3));
        EXPECT_EQ(row.keysLeft, c.keysLeft);
        // Must be an ASSERT: it ends the test before the dereference below could read an empty
        // optional.
        ASSERT_EQ(row.usedPercent.has_value(), c.usedPercent.has_value());
        if (c.usedPercent) {
            EXPECT_DOUBLE_EQ(*row.usedPercent, *c.usedPercent);
        }
    }
}

}  // namespace
