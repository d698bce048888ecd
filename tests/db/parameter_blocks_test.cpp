/*
 * Compares the blocks built from name=value lines with their exact octets, then checks that lines
 * which cannot be mapped raise db::ClientError. Expected blocks that hold zero octets are made
 * with an explicit length, as a plain literal would end at the first zero.
 */
#include "db/parameter_blocks.h"
#include "db/errors.h"

#include <gtest/gtest.h>

namespace {

TEST(ParameterBlocks, ProgramSettingsGiveTheExactDatabaseBlock) {
    const std::string dpb = db::buildDatabaseParameterBlock(
        {"user_name=SYSDBA", "password=plumdrift", "lc_ctype=WIN1254"});
    const std::string expected =
        std::string("\x01", 1) + "\x1C\x06SYSDBA" + "\x1D\x09plumdrift" + "\x30\x07WIN1254";
    // One leading octet, then a tag, a length octet and the text for each line: 1 + (2+6) + (2+9)
    // + (2+7) = 29.
    ASSERT_EQ(dpb.size(), 29u);
    EXPECT_EQ(dpb, expected);
}

TEST(ParameterBlocks, ProgramTransactionGivesTheExactTransactionBlock) {
    EXPECT_EQ(
        db::buildTransactionParameterBlock({"write", "nowait", "rec_version", "read_committed"}),
        std::string("\x03\x09\x07\x11\x0F", 5));
}

TEST(ParameterBlocks, LinesAreMappedByNameInTheirOrder) {
    EXPECT_EQ(db::buildDatabaseParameterBlock({"lc_ctype=UTF8", "sql_dialect=1", "no_db_triggers"}),
              std::string("\x01\x30\x04UTF8\x3F\x04\x01\x00\x00\x00\x48\x00", 15));
    EXPECT_EQ(db::buildTransactionParameterBlock({"read", "wait", "concurrency"}),
              std::string("\x03\x08\x06\x02", 4));
}

TEST(ParameterBlocks, UnknownOrBadLinesFailWithoutShowingTheirValue) {
    try {
        (void)db::buildDatabaseParameterBlock({"pasword=secret-value"});
        FAIL() << "an unknown name was accepted";
    } catch (const db::ClientError& e) {
        EXPECT_EQ(std::string(e.what()), "Unknown database parameter \"pasword\"");
    }
    // A length octet holds at most 255, so a password of 256 characters cannot be written into the
    // block and has to be refused.
    EXPECT_THROW((void)db::buildDatabaseParameterBlock({"password=" + std::string(256, 'x')}),
                 db::ClientError);
    EXPECT_THROW((void)db::buildDatabaseParameterBlock({"sql_dialect=three"}), db::ClientError);
    EXPECT_THROW((void)db::buildTransactionParameterBlock({"read_comitted"}), db::ClientError);
}

}  // namespace
