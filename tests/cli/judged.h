#pragma once

// Reports made by hand in the tests, judged as the program judges a report once its command is
// done with the database, before any printer reads it.
#include "cli/report.h"

#include <vector>

namespace clitest {

inline cli::Report judged(cli::Report report) {
    cli::judge(report);
    return report;
}

inline std::vector<cli::Report> judged(std::vector<cli::Report> reports) {
    for (cli::Report& report : reports) cli::judge(report);
    return reports;
}

}  // namespace clitest
