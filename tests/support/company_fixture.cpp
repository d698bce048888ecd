/*
 * Gives each test its own company database by copying a kept one instead of building it anew.
 * createCompanyDatabase() builds the kept copy for baseOf(options) when there is none yet, copies
 * it to the test's path and runs the script of the remaining changes on that copy. committedUpTo()
 * opens no database: it merges the starting and the expected generator values into the state of a
 * run that stopped partway.
 */
#include "company_fixture.h"

#include "resync/generator_list.h"

#include "firebird_test_env.h"

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

namespace testsupport {
namespace {

std::filesystem::path keptCopyFolder() {
    // An empty variable counts as unset; otherwise the folder would be company-templates in the
    // working directory.
    const char* data = std::getenv("TORNAVEL_TEST_DATA");
    std::filesystem::path folder =
        data != nullptr && *data != '\0'
            ? std::filesystem::path(data)
            : std::filesystem::temp_directory_path() / "tornavel-test-data";
    return folder / "company-templates";
}

}  // namespace

void createCompanyDatabase(const std::filesystem::path& path, const CompanyOptions& options) {
    const CompanyOptions base = sampledata::baseOf(options);

    // The kept copy is named after its script, so a changed fixture never reuses an old one;
    // it is made under a private name and renamed, so parallel test processes never see a
    // half-made file.
    const std::filesystem::path folder = keptCopyFolder();
    std::filesystem::create_directories(folder);
    std::ostringstream name;
    name << "company-d" << base.dialect << "-p" << base.pageSize << "-" << std::hex
         << std::hash<std::string>{}(sampledata::companyScript(base)) << ".fdb";
    const std::filesystem::path kept = folder / name.str();
    if (!std::filesystem::exists(kept)) {
        const std::filesystem::path building =
            folder / (name.str() + ".building-" + std::to_string(getpid()));
        // Process ids come round again, so a leftover under this name would otherwise get in the
        // way of the new build.
        std::filesystem::remove(building);
        sampledata::buildCompanyDatabase(building, base);
        std::filesystem::rename(building, kept);
    }
    // Throws if path already exists.
    std::filesystem::copy_file(kept, path);
    if (const std::string changes = sampledata::variantScript(options); !changes.empty()) {
        runIsql(path.string(), changes);
    }
}

std::map<std::string, std::int64_t> committedUpTo(int generators, const CompanyOptions& options) {
    const std::map<std::string, std::int64_t> expected = expectedGenerators(options);
    std::map<std::string, std::int64_t> values = initialGenerators(options);
    int position = 0;
    for (const resync::GeneratorEntry& entry : resync::GeneratorList) {
        if (entry.generator.empty()) continue;
        // With generators = 2, the third entry that has a generator finds position at 2 and ends
        // the loop.
        if (position++ == generators) break;
        const std::string generator(entry.generator);
        values[generator] = expected.at(generator);
    }
    return values;
}

}  // namespace testsupport
