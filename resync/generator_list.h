#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

/// How the application names a table's generator: the table's name between a prefix and a
/// suffix ("" and "_ID_GEN" for ADRES_ID_GEN, "GEN_" and "_ID" for GEN_BARKOD_PLU_ID).
struct NamePattern {
    std::string prefix;
    std::string suffix;
    int uses = 0;  ///< how many pairs of GeneratorList name their table whole this way
};

/// The patterns of GeneratorList's own pairs, the most used first: every pair whose generator
/// holds its table's whole name gives one. The other pairs shorten the table's words to fit
/// the 31 characters of a name (SATINAL_SOZ_FIS_ID_GEN for SATINALMA_SOZLESME_FIS).
[[nodiscard]] const std::vector<NamePattern>& namePatterns();

/// The fewest letters a shortened word keeps in GeneratorList's own pairs (SATINAL_SOZ_FIS
/// for SATINALMA_SOZLESME_FIS, SBT_KIYMET_AMORT for SBT_KIYMET_AMORTISMAN): a generator paired
/// by its name alone must keep as many, so that Y_ID_GEN is no name of YETKI's generator.
inline constexpr std::size_t shortenedWordKeeps = 3;

/// How a generator's name fits a table's name under a pattern.
enum class NameFit {
    None,
    Whole,        ///< prefix, the table's name, suffix
    Abbreviated,  ///< prefix, each word of the table's name (between underscores) whole or
                  ///< cut to a start of at least shortenedWordKeeps letters, in order, suffix
};

[[nodiscard]] NameFit nameFit(std::string_view generator, std::string_view table,
                              const NamePattern& pattern);

}  // namespace resync
