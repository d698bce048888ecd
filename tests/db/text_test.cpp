/*
 * Runs db::toDisplayText over octets as they may arrive in messages and compares the UTF-8 that
 * comes back.
 */
#include "db/text.h"

#include <gtest/gtest.h>

namespace {

// Each line is judged alone: one that is valid UTF-8 stays as it is, any other is read as code
// page 1254. So the path with "ş" is kept, while the lone octet DE in the line after it becomes
// "Ş".
TEST(DisplayText, DecodesEachLineByWhatItHolds) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } const cases[] = {
        {"plain ASCII", "Table unknown\r\nX", "Table unknown\r\nX"},
        {"code page 1254 Turkish letters", "\xDE\x49\xD0\x45\xDD \xFE\xFD\xF0\xE7\xF6\xFC",
         "ŞIĞEİ şığçöü"},
        {"a UTF-8 path stays as it is", "for file \"/veri/şirket.fdb\"",
         "for file \"/veri/şirket.fdb\""},
        {"lines decoded one by one", "\"/veri/şirket.fdb\"\r\nTABLO_\xDE\r\n",
         "\"/veri/şirket.fdb\"\r\nTABLO_Ş\r\n"},
#ifdef _WIN32
        // The system's own table for code page 1254 passes an unassigned octet through.
        {"euro sign and an unassigned octet", "\x80\x81", "€\xC2\x81"},
#else
        {"euro sign and an unassigned octet", "\x80\x81", "€\xEF\xBF\xBD"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(db::toDisplayText(c.in), c.out);
    }
}

}  // namespace
