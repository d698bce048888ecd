/*
 * Looks for promtool in the PATH folders and, when it is there, runs it with a metrics text as its
 * input and hands back exit code and output; without it the verdict keeps available false and
 * exitCode -1.
 */
#include "promtool.h"

#include "sampledata/process.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>

namespace clitest {

namespace {

bool onPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::istringstream folders(path);
    std::string folder;
    // With an error code, exists returns false instead of throwing on a folder it cannot look
    // into.
    std::error_code error;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() &&
            std::filesystem::exists(std::filesystem::path(folder) / program, error))
            return true;
    return false;
}

}  // namespace

PromtoolVerdict checkMetrics(const std::string& text) {
    PromtoolVerdict verdict;
    verdict.available = onPath("promtool");
    if (!verdict.available) return verdict;
    tools::ProcessOptions options;
    options.input = text;
    options.mergeErrors = true;
    const tools::ProcessResult result =
        tools::runProcess({"promtool", "check", "metrics"}, options);
    verdict.exitCode = result.exitCode;
    verdict.output = result.out;
    return verdict;
}

}  // namespace clitest
