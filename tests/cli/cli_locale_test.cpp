// tornavel-cli under the locales of its users. The Firebird client reads its configuration
// files with the C library's case mapping: under a Turkish locale, before the client layer ran
// each call with the "C" rules, every connect failed on "plugins.conf: illegal line
// <Module = $(dir_plugins)/udr_engine>". Each run here is a new process, so the client reads its
// configuration afresh under the locale given. A file name with Turkish letters must still
// reach the engine (the client converts it with the locale's character set).
#include "cli_process.h"

#include "company_fixture.h"
#include "firebird_test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <locale.h>

#include <cwctype>
#include <filesystem>
#include <ostream>

namespace {

namespace fs = std::filesystem;
using clitest::runCli;

struct LocaleCase {
    const char* name;      // the test's name
    const char* locale;    // LC_ALL of the program
    const char* fileName;  // the company database, under the test's scratch folder
};

const LocaleCase localeCases[] = {
    {"TurkishUtf8", "tr_TR.UTF-8", "firma.fdb"},
    {"TurkishUtf8TurkishFileName", "tr_TR.UTF-8", "Şirket/şube.fdb"},
    {"TurkishIso8859_9", "tr_TR.ISO-8859-9", "firma.fdb"},
    {"TurkishIso8859_9TurkishFileName", "tr_TR.ISO-8859-9", "Şirket/şube.fdb"},
};

// Test names and failure lines show the case by its name.
[[maybe_unused]] void PrintTo(const LocaleCase& localeCase, std::ostream* out) {
    *out << localeCase.name;
}

class CliUnderLocale : public ::testing::TestWithParam<std::tuple<LocaleCase, bool>> {
protected:
    void SetUp() override { TORNAVEL_REQUIRE_SERVER(); }
    [[nodiscard]] const LocaleCase& localeCase() const { return std::get<0>(GetParam()); }
    [[nodiscard]] bool throughTheServer() const { return std::get<1>(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Firebird, CliUnderLocale,
                         ::testing::Combine(::testing::ValuesIn(localeCases),
                                            ::testing::Values(false, true)),
                         [](const auto& run) {
                             return std::string(std::get<0>(run.param).name) +
                                    (std::get<1>(run.param) ? "Server" : "Embedded");
                         });

TEST_P(CliUnderLocale, CheckAndFixConnectAndPutEveryGeneratorInLine) {
    // The locale must really be there, and Turkish: without it the program would fall back to
    // the "C" locale and the test would show nothing.
    const locale_t turkish = newlocale(LC_ALL_MASK, localeCase().locale, locale_t{});
    ASSERT_NE(turkish, locale_t{}) << localeCase().locale
                                   << " is missing: LOCPATH must name the build's test-locales "
                                      "folder (cmake/TestLocales.cmake)";
    EXPECT_EQ(towupper_l(L'i', turkish), std::wint_t{L'İ'});
    freelocale(turkish);

    const fs::path file = testsupport::scratchDirectory() / fs::path(localeCase().fileName);
    fs::create_directories(file.parent_path());
    testsupport::createCompanyDatabase(file);
    const std::string database =
        throughTheServer() ? testsupport::throughServer(file) : file.string();
    clitest::RunOptions run;
    run.environment = {std::string("LC_ALL=") + localeCase().locale};

    const auto check = runCli({"--json", "check", database}, run);
    ASSERT_EQ(check.exitCode, 1) << check.err;
    const auto before = nlohmann::json::parse(check.out).at("summary");
    EXPECT_EQ(before.at("attached_as"), database) << "the direct attempt";
    EXPECT_EQ(before.at("failed"), 0);
    EXPECT_GT(before.at("behind"), 0);

    const auto fix = runCli({"--json", "fix", database}, run);
    ASSERT_EQ(fix.exitCode, 0) << fix.err;
    EXPECT_EQ(nlohmann::json::parse(fix.out).at("summary").at("completed"), true);

    const auto after = runCli({"check", database}, run);
    EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
    EXPECT_EQ(testsupport::generatorValues(testsupport::throughServer(file)),
              testsupport::expectedGenerators(testsupport::CompanyOptions{}));
}

}  // namespace
