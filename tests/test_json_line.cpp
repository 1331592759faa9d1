// The trace's line writer prints what the JSON library would, byte for byte,
// and turns text that is not UTF-8 into U+FFFD instead of failing.
#include "app/sim/JsonLine.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using nlohmann::ordered_json;

namespace {

// Holds JsonLine to the output of nlohmann's dump, which serves as the reference for whole
// documents, rounded numbers and text. This helper sets that reference: indent -1 gives the
// compact form, false keeps non-ASCII text unescaped, and the replace handler swaps malformed
// bytes for U+FFFD where the default would throw. Each test builds a line through the writer's
// calls and compares its text with the library's, and the text test also compares it with strings
// written out by hand.
std::string libraryDump(const ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(JsonLine, DocumentsMatchTheLibrarysCompactDump) {
    JsonLine line;
    // The number is the largest 64-bit unsigned value, which would come out wrong through a signed
    // integer or a double.
    line.beginObject().key("type").string("frame").key("frame").unsignedInteger(18446744073709551615ull);
    line.key("neg").integer(-42).key("empty").beginArray().endArray().key("none").beginObject().endObject();
    line.key("list").beginArray().integer(1).null().boolean(true).boolean(false);
    // Within pos, -0.00004 rounds to zero at four decimals and must lose its sign, giving 0.0,
    // while 90 must still print as 90.0.
    line.beginObject()
        .key("pos")
        .beginArray()
        .rounded(1.25)
        .rounded(-0.00004)
        .rounded(90)
        .endArray()
        .endObject();
    // The first four calls write [[]], and the last endArray closes the list opened above.
    line.beginArray().beginArray().endArray().endArray().endArray();
    line.key("nested").beginObject().key("a").beginObject().key("b").null().endObject().endObject();
    // The expected side builds this value as a plain nlohmann::json, which sorts its keys, so a
    // comes before z in the text.
    line.key("value").value({{"z", 1}, {"a", {1.5, "x"}}});
    line.key(std::string_view("odd \"key\"\n")).string("");
    line.endObject();

    // ordered_json keeps the keys in the order given here, so the comparison covers the order of
    // the writer's calls as well as the values.
    const ordered_json expected = {
        {"type", "frame"},
        {"frame", 18446744073709551615ull},
        {"neg", -42},
        {"empty", ordered_json::array()},
        {"none", ordered_json::object()},
        {"list", {1, nullptr, true, false, {{"pos", {1.25, 0.0, 90.0}}}, {ordered_json::array()}}},
        {"nested", {{"a", {{"b", nullptr}}}}},
        {"value", nlohmann::json{{"z", 1}, {"a", {1.5, "x"}}}},
        {"odd \"key\"\n", ""},
    };
    EXPECT_EQ(line.text(), libraryDump(expected));

    // The same writer is used again, so clear must drop the old text and also any state that would
    // put a comma before the new object.
    line.clear();
    line.beginObject().key("t").rounded(0.5).endObject();
    EXPECT_EQ(line.text(), R"({"t":0.5})");
}

TEST(JsonLine, RoundedNumbersPrintAsTheLibraryPrintsThem) {
    // The picked values sit on or near a half in the fifth decimal, on both sides of zero, or next
    // to a carry such as 0.99995 to 1.0. Others are very large, and NaN and the infinities print
    // as null in the library.
    std::vector<double> values = {0.00015,
                                  1.23445,
                                  -2.50005,
                                  123.45675,
                                  -0.00015,
                                  9999.99995,
                                  0,
                                  -0.0,
                                  0.00005,
                                  -0.00005,
                                  0.00004,
                                  0.0001,
                                  -0.0001,
                                  0.99995,
                                  89.99995,
                                  1e-5,
                                  123456.78915,
                                  0.1,
                                  0.3,
                                  1.0 / 3,
                                  2.0 / 3,
                                  -7.123449,
                                  16.66666,
                                  999999999.9999,
                                  1e9,
                                  -3e12,
                                  1e20,
                                  1.0 / 60,
                                  0.02,
                                  std::nan(""),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
    // Spread over many magnitudes, and float inputs as the game passes them.
    unsigned seed = 7;
    // The fixed seed makes each run try the same numbers, and the unsigned product wraps without
    // harm. Shifting by 8 leaves 24 bits, so unit lies from -0.5 up to but not including 0.5. The
    // first turn gives seed 1025555898, unit about -0.2612 and a float of about -188.08.
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double unit = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
        values.push_back(unit * std::pow(10.0, i % 8));
        values.push_back(static_cast<float>(unit * 720));
    }
    for (const double v : values) {
        JsonLine line;
        line.rounded(v);
        const double r = round4(v);
        // ASSERT stops at the first difference, so one fault in rounding does not print a failure
        // for each of some 400,000 values.
        ASSERT_EQ(line.text(), ordered_json(r).dump()) << "value " << v;
    }
}

TEST(JsonLine, TextIsEscapedAndBadUtf8Replaced) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string text;
        std::string escaped;
    };
    // The number of U+FFFD follows how far a sequence was valid. E2 82 is a good start cut short,
    // so it gives one, while E0 80 AF is wrong from its second byte and gives one per byte. The
    // NUL is appended apart from the literal, and 0x7f passes through unescaped.
    const std::vector<Case> cases = {
        {"plain and accents", "Zoë ú’ 😀", "Zoë ú’ 😀"},
        {"quotes and backslash", "a\"b\\c", "a\\\"b\\\\c"},
        {"control characters", std::string("\b\f\n\r\t\x01\x1f\x7f", 8) + std::string(1, '\0'),
         "\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u0000"},
        {"lone continuation byte", "a\x80z", "a" + fffd + "z"},
        {"invalid bytes", "\xff\xfe", fffd + fffd},
        {"overlong slash", "\xC0\xAF", fffd + fffd},
        {"overlong three bytes", "\xE0\x80\xAF", fffd + fffd + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"cut short then ASCII", "\xE2\x82x", fffd + "x"},
        {"cut short by a new sequence", "\xF0\x9F\x98\xC3\xA9", fffd + "é"},
        {"cut short at the end", "name\xF0\x9F\x98", "name" + fffd},
    };
    for (const Case& c : cases) {
        JsonLine line;
        line.string(c.text);
        EXPECT_EQ(line.text(), "\"" + c.escaped + "\"") << c.name;
        // The same as the library's own replacement.
        EXPECT_EQ(line.text(), libraryDump(c.text)) << c.name;
        // This does not depend on the expected text: the line must parse as JSON even if both
        // comparisons above were wrong in the same way.
        EXPECT_TRUE(nlohmann::json::accept(std::string(line.text()))) << c.name;
    }
}

} // namespace
