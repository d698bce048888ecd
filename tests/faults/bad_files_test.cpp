// Files that are not what the dialog promised: each is chosen as the window's folder button
// does (directly, then once through the test server at the loopback address). A file that is
// no database fails with the retry's message and keeps every octet; a good database at an
// awkward path connects directly and takes a whole run.
#include "company_fixture.h"
#include "db/errors.h"
#include "fault_env.h"
#include "firebird_test_env.h"
#include "resync/resync_run.h"
#include "tests/support/components.h"
#include "tests/support/recording_window.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <functional>
#include <iostream>

namespace {

namespace fs = std::filesystem;

// The client converts file names from the locale's character set; the window runs in UTF-8.
[[maybe_unused]] const bool utf8Locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

const std::string kAttachFailed =
    "Form1.PasswordDatabase:\r\n"
    "Unsuccessful execution caused by a system error that precludes successful execution of "
    "subsequent statements.\r\n";

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.flush()) << path;
}

// A path of exactly `length` characters in folder, ending in ".fdb": padding folders of at
// most 200 characters (a name may not exceed 255), then a padded file name.
fs::path pathOfLength(const fs::path& folder, std::size_t length) {
    if (folder.string().size() + 30 > length) {
        throw std::length_error("the scratch folder's path is too long for " +
                                std::to_string(length) + " characters");
    }
    fs::path path = folder;
    const auto size = [&] { return path.string().size(); };
    while (length - size() > 1 + 200 + 1 + 20) path /= std::string(200, 'd');
    const std::size_t nameLength = length - size() - 1;
    return path / (std::string(nameLength - 4, 'f') + ".fdb");
}

std::string companyBytes(const fs::path& scratch) {
    const fs::path model = scratch / "model.fdb";
    if (!fs::exists(model)) testsupport::createCompanyDatabase(model);
    std::ifstream in(model, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct BadFileCase {
    const char* name;
    // Makes the file in the scratch folder and returns the path the user chooses.
    std::function<fs::path(const fs::path& scratch)> make;
    // The failure's message, {P} standing for the chosen path; "" for a database that
    // connects directly and takes a whole run.
    std::string expected;
};

void PrintTo(const BadFileCase& c, std::ostream* out) {
    *out << c.name;
}

std::string withPath(std::string text, const std::string& path) {
    for (auto at = text.find("{P}"); at != std::string::npos; at = text.find("{P}", at)) {
        text.replace(at, 3, path);
        at += path.size();
    }
    return text;
}

fs::path textFile(const fs::path& path, std::size_t size) {
    std::string text;
    while (text.size() < size) text += "Firma: Deneme Ltd. Şti.\n";
    text.resize(size);
    writeFile(path, text);
    return path;
}

fs::path company(const fs::path& path) {
    fs::create_directories(path.parent_path());
    testsupport::createCompanyDatabase(path);
    return path;
}

const std::string kShortFile = kAttachFailed +
                               "I/O error during \"read\" operation for file \"{P}\".\r\n"
                               "File size is less than expected.\r\n";
// What Firebird 3's server adds to its refusal of a file that is no database; Firebird 4's no
// longer does.
const std::string kMappingCacheLine =
    "IProvider::attachDatabase failed when loading mapping cache.\r\n";
const std::string kNotADatabase =
    "Form1.PasswordDatabase:\r\nConnection authorization failure.\r\n"
    "File {P} is not a valid database.\r\n" +
    kMappingCacheLine;
const std::string kFolder = kAttachFailed +
                            "I/O error during \"read\" operation for file \"{P}\".\r\n"
                            "Error while trying to read from file.\r\n"
                            "Is a directory.\r\n";

const BadFileCase kBadFiles[] = {
    {"EmptyFile",
     [](const fs::path& s) {
         writeFile(s / "bos.fdb", "");
         return s / "bos.fdb";
     },
     kShortFile},
    {"TruncatedDatabase",
     [](const fs::path& s) {
         const std::string bytes = companyBytes(s);
         writeFile(s / "yarim.fdb", bytes.substr(0, bytes.size() / 2));
         return s / "yarim.fdb";
     },
     kShortFile},
    {"DatabaseHeaderOnly",
     [](const fs::path& s) {
         writeFile(s / "baslik.fdb", companyBytes(s).substr(0, 4096));
         return s / "baslik.fdb";
     },
     kShortFile},
    {"ShortTextFile", [](const fs::path& s) { return textFile(s / "notlar.fdb", 300); },
     kShortFile},
    {"LongTextFile", [](const fs::path& s) { return textFile(s / "rapor.fdb", 65536); },
     kNotADatabase},
    {"Folder",
     [](const fs::path& s) {
         fs::create_directories(s / "klasor.fdb");
         return s / "klasor.fdb";
     },
     kFolder},
    {"TurkishNameWithSpaces",
     [](const fs::path& s) {
         return company(s / "Şirket Verileri" / "Çalışma Yılı 2026 ğüöıİ.fdb");
     },
     ""},
    {"TurkishNameWithSpacesNotADatabase",
     [](const fs::path& s) { return textFile(s / "Şirket Verileri" / "Öğe Listesi ç.fdb", 65536); },
     kNotADatabase},
    {"PathOf259Characters", [](const fs::path& s) { return company(pathOfLength(s, 259)); }, ""},
    {"PathOf260Characters", [](const fs::path& s) { return company(pathOfLength(s, 260)); }, ""},
    {"PathOf260CharactersNotADatabase",
     [](const fs::path& s) { return textFile(pathOfLength(s, 260), 65536); }, kNotADatabase},
};

class BadFile : public ::testing::TestWithParam<BadFileCase> {
protected:
    void SetUp() override { TORNAVEL_REQUIRE_SERVER(); }
};

TEST_P(BadFile, GivesItsOutcomeAndLeavesAFailedFileUntouched) {
    const BadFileCase& c = GetParam();
    const fs::path scratch = testsupport::scratchDirectory();
    const fs::path file = c.make(scratch);
    const std::string path = file.string();
    const std::string before = faultstest::fingerprint(file);

    testsupport::Components window;
    const testsupport::WindowChoice choice = testsupport::chooseAsWindow(window.company, file);
    const std::string& shown = choice.shown;
    const std::string& message = choice.failure;

    if (c.expected.empty()) {
        ASSERT_EQ(message, "");
        EXPECT_EQ(shown, path) << "the direct attempt connects";
        EXPECT_TRUE(testsupport::runAsWindow(window.company).completed());
        window.company.close();
        EXPECT_EQ(testsupport::generatorValues(testsupport::throughServer(file)),
                  testsupport::expectedGenerators({}));
        return;
    }
    std::cout << "message: " << message;
    std::string expected = withPath(c.expected, path);
    if (testsupport::testServerEngineMajorVersion() >= 4) {
        if (const auto at = expected.find(kMappingCacheLine); at != std::string::npos)
            expected.erase(at, kMappingCacheLine.size());
    }
    EXPECT_EQ(message, expected);
    EXPECT_EQ(shown, "127.0.0.1:" + path) << "the edit box shows the retry's name";
    EXPECT_FALSE(window.company.connected());
    EXPECT_FALSE(window.company.transaction().active());
    EXPECT_EQ(faultstest::fingerprint(file), before) << "the chosen file was changed";
}

INSTANTIATE_TEST_SUITE_P(Faults, BadFile, ::testing::ValuesIn(kBadFiles),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
