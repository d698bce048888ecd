// Creates a demo company database: every table of the program's list with rows, and every
// generator set wrong (some ahead of the data, some behind), so that "Düzenle" has something
// to mend. Used by scripts/run on the first start.
#include "company_database.h"

#include <exception>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <new database file>\n";
        return 2;
    }
    const std::filesystem::path path = std::filesystem::absolute(argv[1]);
    if (std::filesystem::exists(path)) {
        std::cerr << path.string() << " already exists\n";
        return 1;
    }
    try {
        testsupport::buildCompanyDatabase(path);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
