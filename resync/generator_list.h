#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace resync {

/// One table of the company database and the generator that supplies its keys; an empty
/// generator name means the table has no generator to set.
struct GeneratorEntry {
    std::string_view table;
    std::string_view generator;
};

/// The fixed list of tables the run visits, in plain octet order of the table names.
extern const std::array<GeneratorEntry, 137> GeneratorList;

/// How many entries of GeneratorList have a generator: the tables the run sets.
inline constexpr std::size_t GeneratorCount = 110;

}  // namespace resync
