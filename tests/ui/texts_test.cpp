// The window's text rules: the application title from the executable's name, and the
// full-stop rule of the failure box.
#include "ui/texts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Lower-cases ASCII only: the platform's own lower-casing is the front end's (Qt's, the
// system's), and is tested there.
std::u16string asciiLowerCase(std::u16string_view text) {
    std::u16string lower(text);
    // Works in place on the copy, one UTF-16 unit at a time. Surrogates lie far above 'Z' and pass
    // through unchanged, so a pair is never damaged.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char16_t c) {
        // The arithmetic is done in int; the cast brings it back to char16_t so both branches have
        // the same type. For 'T' the offset from 'A' is 19, which added to 'a' gives 't'.
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    });
    return lower;
}

// The folder goes first, up to the last separator of either kind, then everything from the first
// full stop. "C:\Tools\MyTool.Setup.exe" becomes "MyTool.Setup.exe", then "MyTool", then "M"
// followed by the lower-cased "ytool". A first character outside the basic plane takes two units,
// and both must be kept. An empty remainder gives an empty title.
TEST(ApplicationTitle, KeepsTheFileNameUpToItsFirstFullStopWithTheFirstCharacterAsItIs) {
    const struct {
        const char* name;
        std::u16string_view executable;
        std::u16string_view title;
    } cases[] = {
        {"the program itself", u"/usr/local/bin/Tornavel", u"Tornavel"},
        {"every later character lower-cased", u"/opt/TORNAVEL", u"Tornavel"},
        {"first character kept in lower case", u"/opt/tornavel", u"tornavel"},
        {"cut at the first full stop", u"C:\\Tools\\MyTool.Setup.exe", u"Mytool"},
        {"a renamed copy", u"/tmp/mytool.bin", u"mytool"},
        {"backslash is a separator too", u"C:\\Program Files\\Verkon\\TORNA.EXE", u"Torna"},
        {"no folder at all", u"Tornavel.exe", u"Tornavel"},
        {"forward slashes after a backslash", u"a\\b/Xy.z", u"Xy"},
        {"first character a surrogate pair, kept whole", u"/opt/\U0001D400BC.exe", u"\U0001D400bc"},
        {"name starting with a full stop", u"/home/u/.Hidden", u""},
        {"empty path", u"", u""},
        {"path ending in a separator", u"/usr/bin/", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison is made inside EXPECT_TRUE, so a failure does not print the two titles;
        // the trace names the case.
        EXPECT_TRUE(ui::applicationTitleFor(c.executable, asciiLowerCase) == c.title);
    }
}

// The last character alone decides, compared with '.' (0x2E): '/' (0x2F), ':' and '?' lie above it
// and get a full stop, while '-' (0x2D), ',' and ')' lie below and do not. Octets must count as
// unsigned: 0xFD read as a signed char is -3, and the Turkish texts would lose their full stop.
TEST(FullStopRule, AddsAFullStopOnlyAfterACharacterAboveTheFullStop) {
    const struct {
        const char* name;
        const char* message;
        const char* shown;
    } cases[] = {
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
        {"Turkish dotless i (UTF-8)", "Kayıt bulunamadı", "Kayıt bulunamadı."},
        {"Turkish dotless i (code page 1254)", "Kay\xFDt bulunamad\xFD", "Kay\xFDt bulunamad\xFD."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::withFullStop(c.message), c.shown);
    }
}

TEST(CompletionMessage, IsSeventeenCharacters) {
    // 17 characters, of which "İ", "ş" and "ı" take two octets each in UTF-8.
    EXPECT_EQ(ui::completionMessage, "İşlem tamamlandı!");
    // size() counts octets, not characters: 14 of one octet and 3 of two make 20.
    EXPECT_EQ(ui::completionMessage.size(), 20U);
}

}  // namespace
