/*
 * Holds a constant table-to-generator list and works out from it the prefixes and suffixes by
 * which generators are named, so that a generator outside the list can be matched to a table by
 * name. The list is the only source: namePatterns() derives the patterns from it on first use and
 * keeps them. nameFit() then takes one pattern at a time, strips its affixes and compares what is
 * left with the table's name, first whole and then word by word. Nothing here touches a database.
 */
#include "generator_list.h"

#include <algorithm>
#include <map>
#include <utility>

namespace resync {

// The names are not derived from any pattern: most generators are TABLE_ID_GEN or
// GEN_TABLE_ID, but a few are neither, and 27 tables have none.
constexpr std::array<GeneratorEntry, 137> GeneratorList = {{
    {"ADRES", "ADRES_ID_GEN"},
    {"BANKA_AYLIK", ""},
    {"BANKA_HAREKET", "BANKA_HAREKET_ID_GEN"},
    {"BANKA_HESAP", "BANKA_HESAP_ID_GEN"},
    {"BARKOD_PLU", "GEN_BARKOD_PLU_ID"},
    {"BYN_KDV1", "GEN_BYN_KDV1_ID"},
    {"BYN_KDV1_ISTISNALAR", "GEN_BYN_KDV1_ISTISNALAR_ID"},
    {"BYN_KDV2", "GEN_BYN_KDV2_ID"},
    {"BYN_KDV2_EK_BELGE", "GEN_BYN_KDV2_EK_BELGE_ID"},
    {"BYN_KDV2_KESINTI", "GEN_BYN_KDV2_KESINTI_ID"},
    {"BYN_MUHTASAR", "GEN_BYN_MUHTASAR_ID"},
    {"BYN_MUHTASAR_ODEMELER", "GEN_BYN_MUHTASAR_ODEMELER_ID"},
    {"BYN_MUHTASAR_ODEME_KOD", "GEN_BYN_MUHTASAR_ODEME_KOD_ID"},
    {"CARI", "CARI_ID_GEN"},
    {"CARI_AYLIK", ""},
    {"CARI_BANKA", "CARI_BANKA_ID_GEN"},
    {"CARI_COKLU_OT", "CARI_COKLU_OT_GEN"},
    {"CARI_FIS", "CARI_FIS_ID_GEN"},
    {"CARI_FIS_BRD", "CARI_FIS_BRD_ID_GEN"},
    {"CARI_HAREKET", "CARI_HAREKET_ID_GEN"},
    {"CARI_RISK", ""},
    {"CRM_BAKIM_FIS", "CRM_BAKIM_FIS_ID_GEN"},
    {"CRM_BAKIM_HIZMET", "CRM_BAKIM_HIZMET_ID_GEN"},
    {"CRM_BAKIM_SERVIS", "CRM_BAKIM_SERVIS_ID_GEN"},
    {"CRM_SERVIS_FIS", "CRM_SERVIS_FIS_ID_GEN"},
    {"CRM_SERVIS_ISTEK", "CRM_SERVIS_ISTEK_ID_GEN"},
    {"CSB_HAREKET", "CSB_HAREKET_ID_GEN"},
    {"CSB_KART", "CSB_KART_ID_GEN"},
    {"CSKART", "CSKART_ID_GEN"},
    {"DEPARTMAN", ""},
    {"DEPO", "DEPO_ID_GEN"},
    {"DOVIZ", "DOVIZ_ID_GEN"},
    {"FATURA", "FATURA_ID_GEN"},
    {"FIRMA", ""},
    {"FORMSETTINGS", ""},
    {"GDBINFO", ""},
    {"GELIR_TABLO", "GEN_GELIR_TABLO_ID"},
    {"GRIDFILTER", "GRIDFILTER_ID_GEN"},
    {"GRUP", "GRUP_ID_GEN"},
    {"ISLDEFTER", "ISLDEFTER_ID_GEN"},
    {"ISLDEF_AYLIK", ""},
    {"ISLDEF_HIZMAS", "ISLDEF_HIZMAS_ID_GEN"},
    {"KASA", "KASA_ID_GEN"},
    {"KASA_AYLIK", ""},
    {"KASA_HAREKET", "KASA_HAREKET_ID_GEN"},
    {"KASA_USERYET", ""},
    {"KDV", "KDV_ID_GEN"},
    {"KURGIRIS", "KURGIRIS_ID_GEN"},
    {"KUR_BAGLANTI1", "KUR_BAGLANTI1_ID_GEN"},
    {"KUR_BAGLANTI2", "KUR_BAGLANTI2_ID_GEN"},
    {"MEDIA", ""},
    {"MUH_AYLIK", ""},
    {"MUH_BEYANNAME_TANIMI", "GEN_MUH_BEYANNAME_TANIMI_ID"},
    {"MUH_BILANCO", "GEN_MUH_BILANCO_ID"},
    {"MUH_FIS", "MUH_FIS_ID_GEN"},
    {"MUH_FIS_TEMPLATE", "GEN_MUH_FIS_TEMPLATE_ID"},
    {"MUH_FIS_TEMP_HAREKET", "GEN_MUH_FIS_TEMP_HAREKET_ID"},
    {"MUH_FIS_TEMP_STOK", "GEN_MUH_FIS_TEMP_STOK_ID"},
    {"MUH_HAREKET", "MUH_HAREKET_ID_GEN"},
    {"MUH_HESAP", "MUH_HESAP_ID_GEN"},
    {"MUH_YEVMIYE", "MUH_YEVMIYE_ID_GEN"},
    {"NUFUS", "NUFUS_ID_GEN"},
    {"NUMARA", ""},
    {"ODEMETAHSILAT", "ODEMETAHSILAT_ID_GEN"},
    {"OTV", "OTV_ID_GEN"},
    {"OTV_HAR", "OTV_HAR_ID_GEN"},
    {"OT_PLAN", "OT_PLAN_ID_GEN"},
    {"OT_PLAN_HAR", "OT_PLAN_HAR_ID_GEN"},
    {"PARAMETRE", "PARAMETRE_ID_GEN"},
    {"PERSONEL", "PERSONEL_ID_GEN"},
    {"PERSONEL_AILE", "PERSONEL_AILE_ID_GEN"},
    {"PERSONEL_MUHASEBE_ENT", "PERSONEL_MUHASEBE_ENT_ID_GEN"},
    {"PERSONEL_PUANTAJ", "PERSONEL_PUANTAJ_ID_GEN"},
    {"PERS_AILE_DURUM", "PERS_AILE_DURUM_ID_GEN"},
    {"PERS_EKODEME_KESINTI", ""},
    {"PERS_ISYERI", "PERS_ISYERI_ID_GEN"},
    {"PERS_KIDEM_FIS", "PERS_KIDEM_FIS_ID_GEN"},
    {"PERS_PUANTAJ_AYLIK", ""},
    {"PERS_PUANTAJ_AYLIK_DEVIR", "PERS_PUANTAJ_AYLIK_DEVIR_ID_GEN"},
    {"PERS_PUANTAJ_AYLIK_FIS", "PERS_PUANTAJ_AYLIK_FIS_ID_GEN"},
    {"PERS_PUANTAJ_FIS", "PERS_PUANTAJ_FIS_ID_GEN"},
    {"PERS_SSK_KESINTI", ""},
    {"PERS_YONETICI", "PERS_YONETICI_ID_GEN"},
    {"POSAKTAR", "POSAKTAR_ID_GEN"},
    {"POSAYAR", "POSAYAR_ID_GEN"},
    {"POSKASA", "POSKASA_ID_GEN"},
    {"POSKASIYER", "POSKASIYER_ID_GEN"},
    {"POSKASIYER_HAR", "POSKASIYER_HAR_ID_GEN"},
    {"POSKREDI", "POSKREDI_ID_GEN"},
    {"POSPROMO", "POSPROMO_ID_GEN"},
    {"POS_GECICI_FIS", "POS_GECICI_FIS_ID_GEN"},
    {"POS_GECICI_HAR", "POS_GECICI_HAR_ID_GEN"},
    {"RAPOR", "RAPOR_ID_GEN"},
    {"RAPORDEFAULT", ""},
    {"RAPORFILTRE", "RAPORFILTRE_ID_GEN"},
    {"RECINFO", ""},
    {"REPORT_UPGRADE", ""},
    {"ROTA", ""},
    {"SATINALMA_SOZLESME_FIS", "SATINAL_SOZ_FIS_ID_GEN"},
    {"SATINALMA_SOZ_HAREKET", "SATINAL_SOZ_HAR_ID_GEN"},
    {"SBT_KIYMET", "SBT_KIYMET_ID_GEN"},
    {"SBT_KIYMET_AMORTISMAN", "SBT_KIYMET_AMORT_ID_GEN"},
    {"SBT_KIYMET_AMORT_FIS", "SBT_KIYMET_AMORT_FIS_ID_GEN"},
    {"SCH_EVENTS", "GEN_SCH_EVENTS_ID"},
    {"SIPARIS", "SIPARIS_ID_GEN"},
    {"SIP_HAR", "SIP_HAR_ID_GEN"},
    {"SMS_REPORT", "SMS_REPORT_ID_GEN"},
    {"STK_AYLIK", ""},
    {"STK_BARKOD", "STK_BARKOD_ID_GEN"},
    {"STK_BIRIM", ""},
    {"STK_DEPOBILGI", ""},
    {"STK_FIS", "STK_FIS_ID_GEN"},
    {"STK_FIS_HAR", "STK_FIS_HAR_ID_GEN"},
    {"STK_FIYAT", "STK_FIYAT_ID_GEN"},
    {"STK_KOMBINI", ""},
    {"STK_MUADIL", ""},
    {"STK_SERI", "STK_SERI_ID_GEN"},
    {"STK_SERIHAR", "GEN_STK_SERIHAR_ID"},
    {"STOK", "STOK_ID_GEN"},
    {"TAKSIT_FIS", "TAKSIT_FIS_ID_GEN"},
    {"TEKNIK_SERVIS_FIS", "TEKNIK_SERVIS_FIS_ID_GEN"},
    {"TEKNIK_SERVIS_HAREKET", "TEKNIK_SERVIS_HAREKET_ID_GEN"},
    {"TEKNIK_SERVIS_SERI", "TEKNIK_SERVIS_SERI_ID_GEN"},
    {"TEKSER_ARIZA_HAREKET", "TEKSER_ARIZA_HAREKET_ID_GEN"},
    {"TEKSER_ARIZA_TANIM", "TEKSER_ARIZA_TANIM_ID_GEN"},
    {"TEKSER_FIS_PARCA", "TEKSER_FIS_PARCA_ID_GEN"},
    {"TEKSER_FIS_PARCA_ARIZA", "TEKSER_FIS_PARCA_ARIZA_ID_GEN"},
    {"TEVKIFAT", "TEVKIFAT_ID_GEN"},
    {"URTFIS", "URTFIS_ID_GEN"},
    {"URTFISHAR", "URTFISHAR_ID_GEN"},
    {"URTREC", "URTREC_ID_GEN"},
    {"URTRECHAR", "URTRECHAR_ID_GEN"},
    {"USERS", "USERS_ID_GEN"},
    {"USER_PROGRAM", ""},
    {"YAZARKASA", "YAZARKASA_ID_GEN"},
    {"YETKI", ""},
    {"YETKILI", "YETKILI_ID_GEN"},
}};

// Ties the count in the header to the list at compile time: adding, removing or blanking a
// generator name without changing GeneratorCount stops the build. Entries with an empty generator
// stay in the list but are not counted.
static_assert(std::count_if(GeneratorList.begin(), GeneratorList.end(),
                            [](const GeneratorEntry& entry) { return !entry.generator.empty(); }) ==
              GeneratorCount);

namespace {

// Splits at every underscore and keeps empty words, so "A__B" gives "A", "" and "B", and an empty
// name gives one empty word. The parts are views into name, so they must not outlive the text it
// points to.
std::vector<std::string_view> words(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find('_', start);
        // For the last word end is npos and is passed on as it is, since substr then takes the
        // rest. After a trailing underscore start equals the name's length, which substr still
        // accepts, giving an empty word.
        parts.push_back(name.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Each word of short the word of long at its place, or a start of it that keeps at least
// shortenedWordKeeps letters; as many words.
bool abbreviates(std::string_view shortName, std::string_view longName) {
    const std::vector<std::string_view> shortWords = words(shortName);
    const std::vector<std::string_view> longWords = words(longName);
    // Words are compared by position, so a dropped or added word would set every later one against
    // the wrong partner.
    if (shortWords.size() != longWords.size()) return false;
    for (std::size_t i = 0; i < shortWords.size(); ++i) {
        // Equal words pass before the length test, so a short word such as OT is accepted when the
        // table has it whole.
        if (shortWords[i] == longWords[i]) continue;
        // SOZ passes for SOZLESME with exactly three letters, while Y for YETKI is refused for its
        // length although YETKI starts with it.
        if (shortWords[i].size() < shortenedWordKeeps || !longWords[i].starts_with(shortWords[i]))
            return false;
    }
    return true;
}

// Cuts each generator's name around its table's name and counts equal pairs of affixes.
// GEN_BARKOD_PLU_ID holds BARKOD_PLU at 4, which gives "GEN_" and "_ID".
std::vector<NamePattern> derivePatterns() {
    std::map<std::pair<std::string, std::string>, int> uses;
    for (const GeneratorEntry& entry : GeneratorList) {
        const std::size_t at = entry.generator.find(entry.table);
        // A pair with a shortened name, such as SATINAL_SOZ_FIS_ID_GEN, does not hold the table's
        // name and adds no pattern.
        if (entry.generator.empty() || at == std::string_view::npos) continue;
        ++uses[{std::string(entry.generator.substr(0, at)),
                std::string(entry.generator.substr(at + entry.table.size()))}];
    }
    std::vector<NamePattern> patterns;
    for (const auto& [affixes, count] : uses)
        patterns.push_back({affixes.first, affixes.second, count});
    // The present list gives "_ID_GEN" 89 times, "GEN_" with "_ID" 17 times and "_GEN" once. The
    // stable sort leaves patterns with equal counts in the map's order, by prefix and then suffix,
    // so the result is the same on every run.
    std::stable_sort(patterns.begin(), patterns.end(),
                     [](const NamePattern& a, const NamePattern& b) { return a.uses > b.uses; });
    return patterns;
}

}  // namespace

const std::vector<NamePattern>& namePatterns() {
    // Built once, on the first call, with initialization that is safe across threads; the returned
    // reference stays valid until the program's static objects are destroyed.
    static const std::vector<NamePattern> patterns = derivePatterns();
    return patterns;
}

// Upper and lower case count as different here, so both names must come in the same case.
NameFit nameFit(std::string_view generator, std::string_view table, const NamePattern& pattern) {
    // The length test leaves at least one character for the table's name and keeps the subtraction
    // below from wrapping. GEN_ID both starts with "GEN_" and ends with "_ID", the two sharing an
    // underscore, but its 6 characters are fewer than the 7 of the affixes, so it fits nothing.
    if (generator.size() <= pattern.prefix.size() + pattern.suffix.size() ||
        !generator.starts_with(pattern.prefix) || !generator.ends_with(pattern.suffix))
        return NameFit::None;
    const std::string_view middle = generator.substr(
        pattern.prefix.size(), generator.size() - pattern.prefix.size() - pattern.suffix.size());
    // ADRES_ID_GEN without "_ID_GEN" leaves ADRES, a whole fit. Under the suffix "_GEN" it leaves
    // ADRES_ID, two words against one, so the result depends on the pattern given.
    if (middle == table) return NameFit::Whole;
    return abbreviates(middle, table) ? NameFit::Abbreviated : NameFit::None;
}

}  // namespace resync
