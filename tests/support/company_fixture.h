#pragma once

// The company database as the tests make it: the sample database of sampledata/ (every table
// of the list with rows, every generator set wrong on purpose), made once per dialect and
// copied for each test, with the options' changes applied to the copy.

#include "sampledata/sample_database.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace testsupport {

using sampledata::CompanyOptions;
using sampledata::contentOf;
using sampledata::expectedGenerators;
using sampledata::expectedMax;
using sampledata::initialGenerator;
using sampledata::initialGenerators;
using sampledata::TableContent;

/// Creates the company database at path through the embedded engine. The database of
/// baseOf(options) is made once and kept beside the test data (under TORNAVEL_TEST_DATA, or
/// the system's temporary folder); each call copies it and applies the options' changes.
void createCompanyDatabase(const std::filesystem::path& path, const CompanyOptions& options = {});

/// The generators after a run that committed the first `generators` tables with a generator
/// (counted from 1) and touched none after them: those hold their tables' maxima, every later
/// one its starting value.
[[nodiscard]] std::map<std::string, std::int64_t> committedUpTo(int generators,
                                                                const CompanyOptions& options = {});

}  // namespace testsupport
