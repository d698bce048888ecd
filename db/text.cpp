/*
 * Converts paths to and from UTF-8 and makes client text fit for display. toDisplayText cuts its
 * input at line feeds, and isValidUtf8 decides whether a line is copied or goes to appendEightBit,
 * which each platform implements. One stray octet therefore re-decodes only its own line.
 */
#include "text.h"

#include "internal/eight_bit_text.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace db {

namespace {

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            c = lead & 0x07;
        } else {
            return false;
        }
        // Refuses a sequence cut off by the end of the text, before the loop reads its
        // continuation octets.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not UTF-8.
        constexpr std::array<char32_t, 5> smallest{0, 0, 0x80, 0x800, 0x10000};
        // The sequence length is the index: 0xC1 0xBF decodes to 0x7F, below smallest[2] = 0x80,
        // and is refused.
        if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace

std::string pathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::filesystem::path pathFromUtf8(std::string_view text) {
    // The char8_t string makes the path read UTF-8; plain char would mean the ANSI code page on
    // Windows.
    return std::u8string(text.begin(), text.end());
}

std::string toDisplayText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        if (isValidUtf8(line)) {
            out.append(line);
        } else {
            appendEightBit(out, line);
        }
        if (end < text.size()) out += '\n';
        // After the last line end is text.size(), so start passes it and the loop stops.
        start = end + 1;
    }
    return out;
}

}  // namespace db
