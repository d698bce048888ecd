// The application title with Qt's lower-casing; the rule's other cases are ui/'s.
#include "app/app_texts.h"

#include <gtest/gtest.h>

namespace {

struct TitleCase {
    const char* name;
    const char* executable;
    const char* title;
};

TEST(ApplicationTitle, IsLowerCasedTheQtWay) {
    // The second path shows that backslashes separate folders too, and that only the first letter
    // keeps its capital: MyTool becomes Mytool.
    const TitleCase cases[] = {
        {"the program itself", "/usr/local/bin/Tornavel", "Tornavel"},
        {"cut at the first full stop", "C:\\Tools\\MyTool.Setup.exe", "Mytool"},
        {"Turkish capitals lower-cased", "/opt/İŞLEM.exe", "İşlem"},
    };
    for (const TitleCase& c : cases) {
        // Names the failing case in the output; EXPECT_EQ lets the later ones still run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::applicationTitleFor(QString::fromUtf8(c.executable)).toStdString(), c.title);
    }
}

}  // namespace
