#pragma once

#include <string>
#include <vector>

namespace db {

/// Builds a database parameter block from parameter lines ("user_name=SYSDBA", a name and
/// a value, or a name alone). Names are the published isc_dpb_ names without their prefix.
/// An unknown name throws ClientError naming it (never its value).
[[nodiscard]] std::string buildDatabaseParameterBlock(const std::vector<std::string>& lines);

/// Builds a transaction parameter block from parameter lines ("write", "nowait", ...),
/// the published isc_tpb_ names without their prefix, one code octet each.
[[nodiscard]] std::string buildTransactionParameterBlock(const std::vector<std::string>& lines);

}  // namespace db
