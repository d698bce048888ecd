/*
 * Checks the generator list itself, with no database behind it. One test walks every entry for
 * order, uniqueness, name length and allowed characters, then pins the totals. The other compares
 * chosen positions with literal pairs, so an edit that keeps the order and totals but changes one
 * of those pairs still fails.
 */
#include "resync/generator_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using resync::GeneratorList;

TEST(GeneratorList, HoldsTheTablesInPlainOctetOrderWithUniqueNames) {
    std::set<std::string_view> tables, generators;
    int withGenerator = 0;
    for (std::size_t i = 0; i < GeneratorList.size(); ++i) {
        const auto& [table, generator] = GeneratorList[i];
        SCOPED_TRACE(table);
        if (i > 0) {
            // Strict less-than also rules out equal neighbours. The underscore sorts after the
            // capital letters, so ISLDEFTER comes before ISLDEF_AYLIK.
            EXPECT_LT(GeneratorList[i - 1].table, table);  // octet order
        }
        EXPECT_TRUE(tables.insert(table).second);
        EXPECT_GE(table.size(), 3u);
        EXPECT_LE(table.size(), 24u);
        for (std::string_view name : {table, generator}) {
            // An empty generator passes here, since all_of is true for an empty range.
            EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            }));
        }
        // Tables without a generator carry an empty name, which would collide in the set at the
        // second one; 137 entries less 110 leaves 27 of them.
        if (!generator.empty()) {
            ++withGenerator;
            EXPECT_TRUE(generators.insert(generator).second);
            EXPECT_LE(generator.size(), 31u);
        }
    }
    EXPECT_EQ(GeneratorList.size(), 137u);
    EXPECT_EQ(withGenerator, 110);
}

TEST(GeneratorList, PairsThatASortOrPatternWouldGetWrong) {
    struct Entry {
        std::size_t number;  // from 1
        std::string_view table;
        std::string_view generator;
    } const entries[] = {
        {1, "ADRES", "ADRES_ID_GEN"},
        {2, "BANKA_AYLIK", ""},
        {5, "BARKOD_PLU", "GEN_BARKOD_PLU_ID"},
        {17, "CARI_COKLU_OT", "CARI_COKLU_OT_GEN"},
        {40, "ISLDEFTER", "ISLDEFTER_ID_GEN"},
        {41, "ISLDEF_AYLIK", ""},
        {50, "KUR_BAGLANTI2", "KUR_BAGLANTI2_ID_GEN"},
        {66, "OTV_HAR", "OTV_HAR_ID_GEN"},
        {67, "OT_PLAN", "OT_PLAN_ID_GEN"},
        {78, "PERS_PUANTAJ_AYLIK", ""},
        {79, "PERS_PUANTAJ_AYLIK_DEVIR", "PERS_PUANTAJ_AYLIK_DEVIR_ID_GEN"},
        {80, "PERS_PUANTAJ_AYLIK_FIS", "PERS_PUANTAJ_AYLIK_FIS_ID_GEN"},
        {99, "SATINALMA_SOZLESME_FIS", "SATINAL_SOZ_FIS_ID_GEN"},
        {100, "SATINALMA_SOZ_HAREKET", "SATINAL_SOZ_HAR_ID_GEN"},
        {102, "SBT_KIYMET_AMORTISMAN", "SBT_KIYMET_AMORT_ID_GEN"},
        {117, "STK_SERI", "STK_SERI_ID_GEN"},
        {118, "STK_SERIHAR", "GEN_STK_SERIHAR_ID"},
        {133, "USERS", "USERS_ID_GEN"},
        {134, "USER_PROGRAM", ""},
        {137, "YETKILI", "YETKILI_ID_GEN"},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.number);
        // Numbers count from 1, so 137 reads index 136, the last entry.
        EXPECT_EQ(GeneratorList.at(e.number - 1).table, e.table);
        EXPECT_EQ(GeneratorList.at(e.number - 1).generator, e.generator);
    }
}

}  // namespace
