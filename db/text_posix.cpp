// A line the client gives that is not UTF-8, on Linux: code page 1254, the attachment's.
#include "internal/eight_bit_text.h"

#include <array>

namespace db {

namespace {

// Code page 1254 from 0x80 to 0x9F; 0 marks an octet with no character.
constexpr std::array<char32_t, 32> upperControlBlock{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0,      0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0,      0x0178};

char32_t fromCodePage1254(unsigned char octet) {
    if (octet >= 0x80 && octet <= 0x9F) {
        const char32_t c = upperControlBlock[octet - 0x80];
        return c != 0 ? c : 0xFFFD;
    }
    // Above 0x9F it is Latin-1 but for the six Turkish letters.
    switch (octet) {
        case 0xD0:
            return 0x011E;  // Ğ
        case 0xDD:
            return 0x0130;  // İ
        case 0xDE:
            return 0x015E;  // Ş
        case 0xF0:
            return 0x011F;  // ğ
        case 0xFD:
            return 0x0131;  // ı
        case 0xFE:
            return 0x015F;  // ş
        default:
            return octet;
    }
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

void appendEightBit(std::string& out, std::string_view line) {
    for (const char octet : line)
        appendUtf8(out, fromCodePage1254(static_cast<unsigned char>(octet)));
}

}  // namespace db
