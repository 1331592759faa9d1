#include "app/sim/JsonLine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
constexpr char kReplacement[] = "\xEF\xBF\xBD";
// The most bytes one input byte can become: a control character as \u00XX.
constexpr std::size_t kMostPerByte = 6;

// Length of the well-formed UTF-8 sequence starting at text[i], or 0 where
// none does; `bad` is then where it goes wrong (the byte to read next).
std::size_t sequenceLength(std::string_view text, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        bad = i + 1;
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const bool ok = i + k < text.size() && byte(i + k) >= (k == 1 ? low : 0x80) &&
                        byte(i + k) <= (k == 1 ? high : 0xBF);
        if (!ok) {
            bad = i + k;
            return 0;
        }
    }
    return length;
}

// Bytes that go through unchanged: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

// Writes `text` as the contents of a JSON string; out has room for
// kMostPerByte bytes per byte of text.
char* escape(char* out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t i = 0;
    while (i < text.size()) {
        // Printable ASCII goes through as it is (byte by byte: the texts are short).
        while (i < text.size() && kPlain[static_cast<unsigned char>(text[i])])
            *out++ = text[i++];
        if (i == text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t bad = 0;
            if (const std::size_t n = sequenceLength(text, i, bad)) {
                std::memcpy(out, text.data() + i, n);
                out += n;
                i += n;
            } else {
                // Three bytes for at least one: within the room asked for.
                std::memcpy(out, kReplacement, 3);
                out += 3;
                i = bad;
            }
            continue;
        }
        *out++ = '\\';
        switch (c) {
        case '"':
            *out++ = '"';
            break;
        case '\\':
            *out++ = '\\';
            break;
        case '\b':
            *out++ = 'b';
            break;
        case '\f':
            *out++ = 'f';
            break;
        case '\n':
            *out++ = 'n';
            break;
        case '\r':
            *out++ = 'r';
            break;
        case '\t':
            *out++ = 't';
            break;
        default:
            std::memcpy(out, "u00", 3);
            out[3] = kHex[c >> 4];
            out[4] = kHex[c & 15];
            out += 5;
        }
        ++i;
    }
    return out;
}
} // namespace

double round4(double v) {
    const double r = std::round(v * 10000.0) / 10000.0;
    return r == 0 ? 0.0 : r;
}

void JsonLine::clear() {
    size_ = 0;
    needComma_ = false;
}

void JsonLine::grow(std::size_t n) {
    buffer_.resize(std::max(buffer_.size() * 2, size_ + n));
}

JsonLine& JsonLine::key(std::string_view name) {
    char* out = separate(name.size() * kMostPerByte + 3);
    *out++ = '"';
    out = escape(out, name);
    *out++ = '"';
    *out++ = ':';
    used(out);
    needComma_ = false;
    return *this;
}

JsonLine& JsonLine::integer(std::int64_t v) {
    char* out = separate(24);
    used(std::to_chars(out, out + 24, v).ptr);
    return *this;
}

JsonLine& JsonLine::unsignedInteger(std::uint64_t v) {
    char* out = separate(24);
    used(std::to_chars(out, out + 24, v).ptr);
    return *this;
}

JsonLine& JsonLine::rounded(double v) {
    const double scaled = v * 10000.0;
    if (!(std::abs(scaled) < 1e8)) {
        if (!std::isfinite(scaled)) return null();
        // The library's shortest-digits search may print more digits up here.
        return literal(nlohmann::json(round4(v)).dump());
    }
    // The nearest multiple of 1/10000, halves away from zero as round4 has
    // them, counted in 1/10000s: exact, since scaled - n is.
    auto n = static_cast<long long>(scaled);
    const double rest = scaled - static_cast<double>(n);
    if (rest >= 0.5)
        ++n;
    else if (rest <= -0.5)
        --n;
    // round4(v) is the double nearest to n / 10000: below 10000 the library
    // prints exactly those digits without trailing zeros (compared once for
    // every such n; the tests sample them).
    char* out = separate(16);
    if (n < 0) *out++ = '-';
    const unsigned long long magnitude = static_cast<unsigned long long>(n < 0 ? -n : n);
    out = std::to_chars(out, out + 8, magnitude / 10000).ptr;
    *out++ = '.';
    unsigned fraction = static_cast<unsigned>(magnitude % 10000);
    if (fraction == 0) {
        *out++ = '0';
    } else {
        for (int k = 3; k >= 0; --k) {
            out[k] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        int digits = 4;
        while (out[digits - 1] == '0')
            --digits;
        out += digits;
    }
    used(out);
    return *this;
}

JsonLine& JsonLine::string(std::string_view v) {
    char* out = separate(v.size() * kMostPerByte + 2);
    *out++ = '"';
    out = escape(out, v);
    *out++ = '"';
    used(out);
    return *this;
}

JsonLine& JsonLine::value(const nlohmann::json& v) {
    return literal(v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}
