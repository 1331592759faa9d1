// The bots' nickname table and its scene limit.
#include "arena/nameManager.h"
#include "match/GameComponents.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

// Checks the size, uniqueness and length of the entries, then a few fixed positions, so that an
// insertion or a swap at those spots is noticed.
TEST(NameTable, HoldsTheFullTableInOrderWithoutDuplicates) {
    const nameManager m;
    ASSERT_EQ(m.names.size(), 435u);
    EXPECT_EQ(std::set<std::string>(m.names.begin(), m.names.end()).size(), 435u);
    for (const std::string& n : m.names) {
        // Lengths in characters: count UTF-8 lead bytes.
        std::size_t chars = 0;
        // Continuation bytes have the form 10xxxxxx and are skipped: Azúcar takes 7 bytes but
        // counts as 6.
        for (unsigned char c : n)
            chars += (c & 0xC0) != 0x80;
        EXPECT_GE(chars, 3u) << n;
        EXPECT_LE(chars, 24u) << n;
    }
    const std::pair<std::size_t, const char*> spots[] = {
        {0, "Accidental Genius"},
        {11, "Az\u00facar"},
        {173, "Heart\u2019s Desire"},
        {222, "Joker\u2019s Grin"},
        {253, "Lil\u2019 Heart Breaker"},
        {314, "Fabulous"},
        {350, "Peaches and Cr\u00e8me"},
        {361, "PineapplePineapple Chunk"},
        {434, "Sky"},
    };
    for (const auto& [index, name] : spots)
        EXPECT_EQ(m.names[index], name) << "index " << index;
    // The apostrophes are U+2019 (E2 80 99 in UTF-8), never ASCII.
    EXPECT_EQ(m.names[173].find('\''), std::string::npos);
}

TEST(NameTable, SceneCheckRejectsAnEmptyList) {
    registerGameComponents();
    // The process id keeps parallel runs from overwriting each other's file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("ringout_empty_names_" + std::to_string(::getpid()) + ".json");
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // check reads it.
    std::ofstream(file)
        << R"({"nodes": [{"id": "n", "components": [{"type": "nameManager", "names": []}]}]})";
    try {
        checkSceneFile(file);
        // Reached only if nothing was thrown; without it, acceptance would pass silently.
        ADD_FAILURE() << "an empty nickname list was accepted";
    } catch (const SceneError& e) {
        // The message must point to the offending field by its path in the file.
        EXPECT_NE(std::string(e.what()).find("/nodes/0/components/0/names"), std::string::npos) << e.what();
    }
    std::filesystem::remove(file);
}

} // namespace
