#include "db/settings.h"
#include "db/errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(Settings, ReadsParameterLinesSkippingCommentsAndBlanks) {
    const fs::path file =
        fs::temp_directory_path() / ("tornavel-settings-" + std::to_string(::getpid()));
    {
        std::ofstream out(file);
        out << "# connection\r\nuser_name=SYSDBA\r\n\n  \npassword=with blank \r\nlc_ctype=WIN1254";
    }
    EXPECT_EQ(
        db::readConnectionSettings(file),
        (std::vector<std::string>{"user_name=SYSDBA", "password=with blank ", "lc_ctype=WIN1254"}));
    fs::remove(file);
}

TEST(Settings, MissingFileIsAFailureThatNamesIt) {
    try {
        (void)db::readConnectionSettings("/nonexistent/tornavel.conf");
        FAIL();
    } catch (const db::ClientError& e) {
        EXPECT_EQ(
            std::string(e.what()),
            "Cannot read the settings file /nonexistent/tornavel.conf: No such file or directory");
    }
}

TEST(Settings, FileSitsBesideTheProgramFolder) {
    EXPECT_EQ(db::settingsFileFor("/opt/tornavel/bin"),
              fs::path("/opt/tornavel/etc/tornavel/tornavel.conf"));
}

}  // namespace
