// The pairing of generators outside the list with their tables, from a catalogue made by hand,
// and the name patterns that the list's own pairs give.
#include "resync/discovery.h"
#include "resync/generator_list.h"

#include "db/errors.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using resync::Catalogue;
using resync::NameFit;
using resync::PairSource;

// Holds the name patterns and the pairing to known answers, from single names up to a whole
// catalogue. The first two tests run nameFit over the list's own pairs and over hand-picked names.
// The next two hand a Catalogue filled in memory to pairGenerators and read the generators, key
// columns, problems and warnings of the Discovery it returns; the last covers how a name is
// written into a statement. The catalogue tests also lean on the real GeneratorList, since the
// tables it already serves decide part of what they expect.
TEST(NamePatterns, EveryPairOfTheListFitsOneOfThem) {
    const auto& patterns = resync::namePatterns();
    // An ASSERT, because entries 0 and 1 are read next and a shorter list would be indexed past
    // its end.
    ASSERT_GE(patterns.size(), 3u);
    EXPECT_EQ(patterns[0].prefix, "");
    EXPECT_EQ(patterns[0].suffix, "_ID_GEN");
    EXPECT_EQ(patterns[0].uses, 89);
    EXPECT_EQ(patterns[1].prefix, "GEN_");
    EXPECT_EQ(patterns[1].suffix, "_ID");
    EXPECT_EQ(patterns[1].uses, 17);
    int whole = 0, abbreviated = 0;
    for (const auto& [table, generator] : resync::GeneratorList) {
        if (generator.empty()) continue;
        SCOPED_TRACE(generator);
        NameFit best = NameFit::None;
        for (const auto& pattern : patterns) {
            const NameFit fit = resync::nameFit(generator, table, pattern);
            // Once best is Abbreviated only a Whole replaces it, so the order of the patterns does
            // not matter. std::max needs None to be the lowest enumerator and Whole the highest.
            if (fit == NameFit::Whole || best == NameFit::None) best = std::max(best, fit);
        }
        EXPECT_NE(best, NameFit::None);
        (best == NameFit::Whole ? whole : abbreviated) += 1;
    }
    EXPECT_EQ(whole, 107);  // 89 + 17 + CARI_COKLU_OT_GEN
    // Whatever is not Whole is counted here, even a pair that fits nothing, so the two totals add
    // up to the 110 entries that have a generator. Adding such an entry to the list changes one of
    // them.
    EXPECT_EQ(abbreviated, 3);
}

TEST(NamePatterns, FitsAsTheApplicationNames) {
    const resync::NamePattern idGen{"", "_ID_GEN", 0};
    const resync::NamePattern genId{"GEN_", "_ID", 0};
    struct Case {
        const char* generator;
        const char* table;
        // A reference, and the last case binds it to a temporary pattern. That temporary lives as
        // long as the array only because Case is an aggregate initialised with braces; a
        // constructor would leave the reference dangling.
        const resync::NamePattern& pattern;
        NameFit fit;
    };
    // The pattern's prefix and suffix are taken off and the rest is compared with the table word
    // by word. SATINAL_SOZ_FIS_ID_GEN leaves SATINAL, SOZ and FIS, each the start of its word in
    // SATINALMA_SOZLESME_FIS, so it is Abbreviated. The number of words must agree, and a
    // shortened word keeps at least three letters: YET passes for YETKI, SA fails for SATINALMA,
    // while OT passes as the whole word. An empty rest fits nothing.
    const Case cases[] = {
        {"PROJE_ID_GEN", "PROJE", idGen, NameFit::Whole},
        {"GEN_PROJE_ID", "PROJE", genId, NameFit::Whole},
        {"PROJE_ID_GEN", "PROJE", genId, NameFit::None},
        {"SATINAL_SOZ_FIS_ID_GEN", "SATINALMA_SOZLESME_FIS", idGen, NameFit::Abbreviated},
        {"SAT_FIS_ID_GEN", "SATINALMA_SOZLESME_FIS", idGen, NameFit::None},  // a word short
        {"SATX_FIS_ID_GEN", "SATINALMA_FIS", idGen, NameFit::None},          // not a start
        {"SBT_KIYMET_AMORT_ID_GEN", "SBT_KIYMET_AMORTISMAN", idGen, NameFit::Abbreviated},
        {"OT_PLA_ID_GEN", "OT_PLANLAMA", idGen, NameFit::Abbreviated},  // a short word kept whole
        {"Y_ID_GEN", "YETKI", idGen, NameFit::None},                    // one letter of a word
        {"SA_SOZ_FIS_ID_GEN", "SATINALMA_SOZLESME_FIS", idGen, NameFit::None},  // two letters
        {"GEN_YET_ID", "YETKI", genId, NameFit::Abbreviated},
        {"_ID_GEN", "PROJE", idGen, NameFit::None},
        {"ID_GEN", "ID", {"", "_GEN", 0}, NameFit::Whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.generator);
        EXPECT_EQ(resync::nameFit(c.generator, c.table, c.pattern), c.fit);
    }
}

Catalogue::Column integer(const char* name) {
    return {name, true};
}
Catalogue::Column text(const char* name) {
    return {name, false};
}

// A catalogue with the list's CARI and a few tables of a later version.
Catalogue laterVersion() {
    Catalogue catalogue;
    catalogue.identitiesKnown = true;
    // Nine names, of which four must stay unpaired. RDB$1 is not among them: it reaches the result
    // through the identities alone, which makes six generators in the end.
    catalogue.generators = {"CARI_ID_GEN",  "PROJE_NO_GEN", "GOREV_ID_GEN",
                            "GEN_PARCA_ID", "NOT_GEN",      "SATINAL_SOZ_FIS2_ID_GEN",
                            "YETIM_GEN",    "GEN_ADRES_ID", "Y_ID_GEN"};
    catalogue.tables["CARI"] = {integer("ID"), text("AD")};
    catalogue.tables["ADRES"] = {integer("ID")};
    catalogue.tables["YETKI"] = {integer("ID")};  // in the list, without a generator
    catalogue.tables["PROJE"] = {integer("PROJE_NO"), text("AD")};
    // Both columns are integers, so the choice of KOD over ID can come only from the primary key.
    catalogue.tables["GOREV"] = {integer("KOD"), integer("ID")};
    catalogue.primaryKeys["GOREV"] = {"KOD"};
    catalogue.tables["PARCA"] = {integer("A"), integer("B")};
    catalogue.primaryKeys["PARCA"] = {"A", "B"};
    catalogue.tables["NOTLAR"] = {integer("NUM")};
    catalogue.tables["NOTLAR2"] = {integer("NUM")};
    catalogue.tables["ESKI"] = {integer("SIRA")};
    // ID is a text column here and is still expected as the key column: the fallback goes by the
    // name ID, not by the type.
    catalogue.tables["SATINALMA_SOZLESME_FIS2"] = {text("ID")};
    // Three triggers draw from NOT_GEN, but the one on CARI must end as a warning and not as a
    // third table, because the list already gives CARI its generator. CARI_BI2 agrees with the
    // list and adds no warning.
    catalogue.triggers = {
        {"PROJE", "PROJE_BI", "PROJE_NO_GEN", {"PROJE_NO"}},
        {"NOTLAR", "NOTLAR_BI", "NOT_GEN", {"NUM"}},
        {"NOTLAR2", "NOTLAR2_BI", "NOT_GEN", {"NUM"}},
        {"CARI", "CARI_BI", "NOT_GEN", {"ID"}},
        {"CARI", "CARI_BI2", "CARI_ID_GEN", {"ID"}},
    };
    catalogue.identities = {{"ESKI", "SIRA", "RDB$1"}};
    return catalogue;
}

// Returns a pointer into discovery, valid only while that object lives, or nullptr when the
// generator was not paired.
const resync::DiscoveredGenerator* find(const resync::Discovery& discovery,
                                        std::string_view generator) {
    for (const auto& discovered : discovery.generators)
        if (discovered.generator == generator) return &discovered;
    return nullptr;
}

TEST(Discovery, PairsByTriggerIdentityAndNameAndChoosesTheKeyColumn) {
    const resync::Discovery discovery = resync::pairGenerators(laterVersion());
    struct Expected {
        const char* generator;
        const char* table;
        PairSource source;
        const char* key;  // "" when none fits
    };
    const Expected expected[] = {
        {"PROJE_NO_GEN", "PROJE", PairSource::Trigger, "PROJE_NO"},  // the trigger's column
        {"RDB$1", "ESKI", PairSource::Identity, "SIRA"},
        {"GOREV_ID_GEN", "GOREV", PairSource::Name, "KOD"},  // the integer primary key
        {"GEN_PARCA_ID", "PARCA", PairSource::Name, ""},     // composite key: not guessed
        {"SATINAL_SOZ_FIS2_ID_GEN", "SATINALMA_SOZLESME_FIS2", PairSource::Name, "ID"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.generator);
        const auto* discovered = find(discovery, e.generator);
        // Both ASSERTs leave the whole test on failure, so the code after the loop may dereference
        // the entry of GEN_PARCA_ID without looking again.
        ASSERT_NE(discovered, nullptr);
        ASSERT_EQ(discovered->tables.size(), 1u);
        EXPECT_EQ(discovered->tables[0].table, e.table);
        // Exactly one source is expected: a pair found in two ways would list both and fail here.
        EXPECT_EQ(discovered->tables[0].sources, std::vector<PairSource>{e.source});
        EXPECT_EQ(discovered->tables[0].keyColumn, e.key);
        // A problem text is present exactly when no key column was chosen.
        EXPECT_EQ(discovered->tables[0].problem.empty(), *e.key != '\0');
    }
    EXPECT_EQ(find(discovery, "GEN_PARCA_ID")->tables[0].problem,
              "No key column: the primary key has several columns (A, B).");

    // One generator for two tables: both, in name order.
    const auto* shared = find(discovery, "NOT_GEN");
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(shared->tables.size(), 2u);
    EXPECT_EQ(shared->tables[0].table, "NOTLAR");
    EXPECT_EQ(shared->tables[1].table, "NOTLAR2");

    // The list's generators stay the list's; a generator that fits no table, one that fits a
    // table the list gives a generator, and one that keeps a single letter of its table's
    // name (seen on a company database) are left alone.
    for (const char* left : {"CARI_ID_GEN", "YETIM_GEN", "GEN_ADRES_ID", "Y_ID_GEN"}) {
        SCOPED_TRACE(left);
        EXPECT_EQ(find(discovery, left), nullptr);
    }
    EXPECT_EQ(discovery.generators.size(), 6u);

    // The list's CARI has a trigger drawing from another generator.
    ASSERT_EQ(discovery.warnings.size(), 1u);
    EXPECT_EQ(discovery.warnings[0],
              "CARI: its trigger CARI_BI draws from NOT_GEN, the list gives CARI_ID_GEN.");
}

TEST(Discovery, AKeyColumnNamedNeitherByTriggerNorKeyIsId) {
    Catalogue catalogue;
    catalogue.generators = {"GEN_A_ID", "GEN_B_ID"};
    catalogue.tables["A"] = {text("KOD"), integer("ID")};
    catalogue.primaryKeys["A"] = {"KOD"};  // a text key: ID counts
    // The only column is an integer, yet it is not taken: it is neither a primary key nor named
    // ID.
    catalogue.tables["B"] = {integer("X")};
    const resync::Discovery discovery = resync::pairGenerators(catalogue);
    ASSERT_EQ(discovery.generators.size(), 2u);
    // Reading by index relies on the generators coming out with GEN_A_ID before GEN_B_ID.
    EXPECT_EQ(discovery.generators[0].tables[0].keyColumn, "ID");
    EXPECT_EQ(discovery.generators[1].tables[0].keyColumn, "");
    EXPECT_EQ(discovery.generators[1].tables[0].problem,
              "No key column: no single-column integer primary key and no column ID.");
}

TEST(Discovery, NamesGoIntoStatementsQuotedOrChecked) {
    // The second argument is the SQL dialect. In dialect 3 the name is quoted and each inner quote
    // doubled. Dialect 1 has no quoted identifiers, so the name goes in bare, and one with
    // lower-case letters or a semicolon throws instead.
    EXPECT_EQ(resync::statementName("PROJE", 3), "\"PROJE\"");
    EXPECT_EQ(resync::statementName("Proje \"x\"", 3), "\"Proje \"\"x\"\"\"");
    EXPECT_EQ(resync::statementName("RDB$1", 1), "RDB$1");
    EXPECT_THROW((void)resync::statementName("Proje", 1), db::ClientError);
    EXPECT_THROW((void)resync::statementName("A;B", 1), db::ClientError);
}

}  // namespace
