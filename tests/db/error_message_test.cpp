/*
 * Runs db::composeErrorMessage over one table of inputs and compares the whole returned text, line
 * ends included. The expected texts fix the layout: a dotted component name ending in a colon,
 * then the SQL-code text, then the status texts in their order, each line closed by CR LF.
 */
#include "db/errors.h"

#include <gtest/gtest.h>

namespace {

// One row of the table. The name is only shown when a check fails, and an empty expected text
// means that no line at all may come out.
struct MessageCase {
    const char* name;
    const char* dottedName;
    const char* sqlCodeText;
    std::vector<std::string> statusTexts;
    const char* expected;
};

// Traced for one row: the SQL-code text holds a backslash and an n as two characters, so removing
// both pairs from "first\npart\n" leaves "firstpart", shown as "Firstpart." A text of nothing but
// such a pair becomes empty and gives no line.
TEST(ErrorMessage, ComposesComponentSqlCodeAndStatusLines) {
    const MessageCase cases[] = {
        {"attach with component line",
         "Form1.PasswordDatabase",
         "Unsuccessful execution caused by a system error",
         {"I/O error during \"open\" operation for file \"/x.fdb\"",
          "Error while trying to open file"},
         "Form1.PasswordDatabase:\r\n"
         "Unsuccessful execution caused by a system error.\r\n"
         "I/O error during \"open\" operation for file \"/x.fdb\".\r\n"
         "Error while trying to open file.\r\n"},
        {"statement without a name has no component line",
         "",
         "Undefined name",
         {"Dynamic SQL Error", "Table unknown"},
         "Undefined name.\r\nDynamic SQL Error.\r\nTable unknown.\r\n"},
        {"one-character dotted name has no component line", "Q", "deadlock", {}, "Deadlock.\r\n"},
        {"escaped line breaks removed from the SQL-code text",
         "",
         "first\\npart\\n",
         {},
         "Firstpart.\r\n"},
        {"only a to z is upper-cased",
         "",
         "\xFDlk",
         {"\xE7ok", "1 row", "zz"},
         "\xFDlk.\r\n\xE7ok.\r\n1 row.\r\nZz.\r\n"},
        {"no second full stop",
         "",
         "Done.",
         {"Already a sentence."},
         "Done.\r\nAlready a sentence.\r\n"},
        {"empty pieces skipped",
         "Form1.PasswordTransaction",
         "\\n",
         {"", "real text", ""},
         "Form1.PasswordTransaction:\r\nReal text.\r\n"},
        {"nothing at all", "", "", {}, ""},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(db::composeErrorMessage(c.dottedName, c.sqlCodeText, c.statusTexts), c.expected);
    }
}

}  // namespace
