// GBK fields to UTF-8 and back, as the panel converts them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/zevrauid/GbkText.h"

namespace {

using zevrauid::GbkFieldFromUtf8;
using zevrauid::Utf8FromGbkField;

// Checks both directions of the panel's text conversion on fixed-size record fields. Reading a
// field always gives valid UTF-8, with U+FFFD in place of bytes that form no GBK character.
// Writing is all or nothing: an empty return means the field was stored, any other text says why
// it was refused and the field keeps its old bytes.
TEST(GbkText, FieldsBecomeValidUtf8EvenWhenTheDatabaseCutACharacter) {
    struct {
        const char* name;
        std::string field;
        std::string utf8;
    } cases[] = {
        {"ASCII", "CAM001", "CAM001"},
        {"two characters", "\xB6\xAB\xC3\xC5", "\xE4\xB8\x9C\xE9\x97\xA8"},
        {"a lead byte cut off at the end", "\xB6\xAB\xC3", "\xE4\xB8\x9C\xEF\xBF\xBD"},
        {"a byte that is no GBK", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char field[40] = {0};
        std::memcpy(field, c.field.data(), c.field.size());
        EXPECT_EQ(Utf8FromGbkField(field), c.utf8);
    }
    // a field without its terminator is read up to its size only
    char full[4] = {'A', 'B', 'C', 'D'};
    // No size is passed, so the limit of four comes from the array's type; a plain pointer would
    // lose it.
    EXPECT_EQ(Utf8FromGbkField(full), "ABCD");
}

TEST(GbkText, InputIsStoredWholeOrNotAtAll) {
    char field[5];
    // The filler makes a missing terminator visible: the string read back would then run past the
    // fourth byte.
    std::memset(field, 'x', sizeof field);
    EXPECT_EQ(GbkFieldFromUtf8("\xE4\xB8\x9C\xE9\x97\xA8", field, sizeof field), "");  // 4 bytes + NUL fit
    EXPECT_EQ(std::string(field), "\xB6\xAB\xC3\xC5");

    // The field takes 4 bytes of GBK plus the NUL. Two Chinese characters and "a" need 2 + 2 + 1 =
    // 5, and three Chinese characters need 6.
    struct {
        const char* name;
        std::string utf8;
        const char* says;
    } refused[] = {
        {"one byte too long", "\xE4\xB8\x9C\xE9\x97\xA8" "a", "at most 4"},
        {"a third character would be cut", "\xE4\xB8\x9C\xE9\x97\xA8\xE4\xB8\x9C", "6 bytes"},
        {"no GBK form", "\xF0\x9F\x98\x80", "cannot be written in GBK"},
        {"a NUL inside", std::string("a\0b", 3), "NUL"},
        {"not UTF-8", "\xE4\xB8", "not valid UTF-8"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        char before[5] = {'k', 'e', 'e', 'p', 0};
        std::memcpy(field, before, sizeof field);
        std::string problem = GbkFieldFromUtf8(c.utf8, field, sizeof field);
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
        // Comparing all five bytes also catches a partial write behind an unchanged start.
        EXPECT_EQ(std::memcmp(field, before, sizeof field), 0) << "the field is left as it was";
    }
}

}  // namespace
