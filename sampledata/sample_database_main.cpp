// tornavel-sample-database: makes a company database for trying the program out or measuring
// it. By default every table of the program's list with a few rows and every generator set
// wrong (some ahead of the data, some behind), so that "Düzenle" has something to mend; this
// is the demo database scripts/run makes on the first start.
//
//   tornavel-sample-database [--rows N] [--generators-at-zero] [--dialect 1|3]
//                            [--page-size OCTETS] <new database file>
//
//   --rows N               each table with a generator holds the IDs 1 to N, the others none
//   --generators-at-zero   the generators start at 0 instead of wrong
#include "sample_database.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

constexpr const char* usage =
    "usage: tornavel-sample-database [--rows N] [--generators-at-zero] [--dialect 1|3] "
    "[--page-size OCTETS] <new database file>\n";

// A whole non-negative number, or throws.
std::int64_t numberFrom(std::string_view option, const char* text) {
    std::size_t used = 0;
    long long value = -1;
    try {
        if (text != nullptr) value = std::stoll(text, &used);
    } catch (const std::exception&) {
        value = -1;
    }
    if (value < 0 || text[used] != '\0')
        throw std::invalid_argument(std::string(option) + " needs a number");
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    sampledata::CompanyOptions options;
    std::filesystem::path path;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string_view argument = argv[i];
            const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
            if (argument == "--rows") {
                options.rowsPerTable = numberFrom(argument, next);
                ++i;
            } else if (argument == "--dialect") {
                options.dialect = static_cast<int>(numberFrom(argument, next));
                ++i;
                if (options.dialect != 1 && options.dialect != 3)
                    throw std::invalid_argument("--dialect is 1 or 3");
            } else if (argument == "--page-size") {
                options.pageSize = static_cast<int>(numberFrom(argument, next));
                ++i;
            } else if (argument == "--generators-at-zero") {
                options.wrongGenerators = false;
            } else if (path.empty() && !argument.starts_with("-")) {
                path = std::filesystem::absolute(argument);
            } else {
                throw std::invalid_argument("unexpected argument " + std::string(argument));
            }
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n' << usage;
        return 2;
    }
    if (path.empty()) {
        std::cerr << usage;
        return 2;
    }
    if (std::filesystem::exists(path)) {
        std::cerr << path.string() << " already exists\n";
        return 1;
    }
    try {
        sampledata::buildCompanyDatabase(path, options);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
