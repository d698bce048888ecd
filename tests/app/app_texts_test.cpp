#include "app/app_texts.h"

#include <gtest/gtest.h>

namespace {

struct TitleCase {
    const char* name;
    const char* executable;
    const char* title;
};

TEST(ApplicationTitle, KeepsTheFileNameUpToItsFirstFullStopWithTheFirstCharacterAsItIs) {
    const TitleCase cases[] = {
        {"the program itself", "/usr/local/bin/Tornavel", "Tornavel"},
        {"every later character lower-cased", "/opt/TORNAVEL", "Tornavel"},
        {"first character kept in lower case", "/opt/tornavel", "tornavel"},
        {"cut at the first full stop", "C:\\Tools\\MyTool.Setup.exe", "Mytool"},
        {"a renamed copy", "/tmp/mytool.bin", "mytool"},
        {"backslash is a separator too", "C:\\Program Files\\Verkon\\TORNA.EXE", "Torna"},
        {"no folder at all", "Tornavel.exe", "Tornavel"},
        {"forward slashes after a backslash", "a\\b/Xy.z", "Xy"},
        {"Turkish capitals lower-cased", "/opt/İŞLEM.exe", "İşlem"},
        {"name starting with a full stop", "/home/u/.Hidden", ""},
        {"empty path", "", ""},
        {"path ending in a separator", "/usr/bin/", ""},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::applicationTitleFor(QString::fromUtf8(c.executable)).toStdString(), c.title);
    }
}

struct FullStopCase {
    const char* name;
    const char* message;
    const char* shown;
};

TEST(FullStopRule, AddsAFullStopOnlyAfterACharacterAboveTheFullStop) {
    const FullStopCase cases[] = {
        {"letter", "Table unknown", "Table unknown."},
        {"digit", "At line 1, column 21", "At line 1, column 21."},
        {"question mark", "What now?", "What now?."},
        {"colon", "Form1.PasswordDatabase:", "Form1.PasswordDatabase:."},
        {"full stop", "Invalid data conversion.", "Invalid data conversion."},
        {"exclamation mark", "İşlem tamamlandı!", "İşlem tamamlandı!"},
        {"closing parenthesis", "failed (code 5)", "failed (code 5)"},
        {"comma", "one,", "one,"},
        {"blank", "Can't load library libfbclient.so.2 ", "Can't load library libfbclient.so.2 "},
        {"line break", "deadlock.\r\n", "deadlock.\r\n"},
        {"hyphen (0x2D)", "a -", "a -"},
        {"slash (0x2F)", "a/", "a/."},
        {"empty", "", ""},
        {"Turkish dotless i", "Kayıt bulunamadı", "Kayıt bulunamadı."},
    };
    for (const FullStopCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::withFullStop(QString::fromUtf8(c.message)).toStdString(), c.shown);
    }
}

}  // namespace
