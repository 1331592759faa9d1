/*
 * Builds JSON text by appending to one string, with no document tree for the parts written by
 * hand. Each value or key first passes through a shared comma flag, which says whether something
 * already stands before it at the same level; brackets and keys reset that flag. Strings and keys
 * go through one escaping routine that also repairs malformed UTF-8. Nothing here checks nesting,
 * so the caller must pair begin with end and follow each key with exactly one value.
 */
#include "app/JsonLine.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence starting at text[i], or 0 where
// none does; `bad` is then where it goes wrong (the byte to read next).
std::size_t sequenceLength(std::string_view text, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    // Lead bytes 0x80 to 0xC1 and above 0xF4 start no well-formed sequence, so they fall to the
    // last branch and are skipped one at a time.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed second byte shuts out overlong forms (after E0 and F0), surrogates (after
        // ED) and code points above U+10FFFF (after F4).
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
            // The offending byte is left to be read again, since it may start a character. E2 82
            // 41 stops at offset 2: one replacement character covers E2 82, then 'A' is kept.
            bad = i + k;
            return 0;
        }
    }
    return length;
}
} // namespace

double round4(double v) {
    const double r = std::round(v * 10000.0) / 10000.0;
    // Negative zero compares equal to 0 and is replaced, so -0.00004 gives 0.0 and not -0.0. NaN
    // passes through.
    return r == 0 ? 0.0 : r;
}

void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t bad = 0;
            if (const std::size_t n = sequenceLength(text, i, bad)) {
                out.append(text.substr(i, n));
                i += n;
            } else {
                out.append(kReplacement);
                i = bad;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
}

void JsonLine::clear() {
    text_.clear();
    needComma_ = false;
}

// Leaves the flag set for whatever follows; callers that open a level or write a key clear it
// again afterwards.
void JsonLine::separate() {
    if (needComma_) text_ += ',';
    needComma_ = true;
}

JsonLine& JsonLine::beginObject() {
    separate();
    text_ += '{';
    needComma_ = false;
    return *this;
}

JsonLine& JsonLine::endObject() {
    text_ += '}';
    needComma_ = true;
    return *this;
}

JsonLine& JsonLine::beginArray() {
    separate();
    text_ += '[';
    needComma_ = false;
    return *this;
}

JsonLine& JsonLine::endArray() {
    text_ += ']';
    needComma_ = true;
    return *this;
}

JsonLine& JsonLine::key(std::string_view name) {
    separate();
    text_ += '"';
    appendEscaped(text_, name);
    text_ += "\":";
    // The value after the colon must not get a comma of its own.
    needComma_ = false;
    return *this;
}

JsonLine& JsonLine::null() {
    separate();
    text_ += "null";
    return *this;
}

JsonLine& JsonLine::boolean(bool v) {
    separate();
    text_ += v ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::integer(std::int64_t v) {
    separate();
    char digits[24];
    // The longest 64-bit values take 20 characters, and to_chars writes no terminator, so the
    // returned pointer marks the end.
    text_.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    return *this;
}

JsonLine& JsonLine::unsignedInteger(std::uint64_t v) {
    separate();
    char digits[24];
    text_.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    return *this;
}

JsonLine& JsonLine::rounded(double v) {
    const double r = round4(v);
    // Must precede separate(), because null() calls it too and a second call would add a stray
    // comma.
    if (!std::isfinite(r)) return null();
    separate();
    if (std::abs(r) >= 10000) {
        // The library's shortest-digits search may print more digits up here.
        text_ += nlohmann::json(r).dump();
        return *this;
    }
    // r is the double nearest to n / 10000: below 10000 the library prints
    // exactly those digits without trailing zeros (checked for every n).
    const long long n = std::llround(r * 10000.0);
    // The sign is written apart because the whole part may be 0: -0.25 gives n = -2500, then "-",
    // "0", "." and "25".
    if (n < 0) text_ += '-';
    const unsigned long long magnitude = static_cast<unsigned long long>(n < 0 ? -n : n);
    char digits[24];
    text_.append(digits, std::to_chars(digits, digits + sizeof digits, magnitude / 10000).ptr);
    text_ += '.';
    unsigned fraction = static_cast<unsigned>(magnitude % 10000);
    if (fraction == 0) {
        text_ += '0';
        return *this;
    }
    char four[4];
    for (int k = 3; k >= 0; --k) {
        four[k] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    int used = 4;
    // Stops at the latest at the first digit, as the fraction is not 0 here.
    while (four[used - 1] == '0')
        --used;
    text_.append(four, static_cast<std::size_t>(used));
    return *this;
}

JsonLine& JsonLine::string(std::string_view v) {
    separate();
    text_ += '"';
    appendEscaped(text_, v);
    text_ += '"';
    return *this;
}

JsonLine& JsonLine::value(const nlohmann::json& v) {
    separate();
    // Indent -1 keeps the dump on one line, and the replace handler substitutes invalid UTF-8
    // where the default would throw.
    text_ += v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return *this;
}
