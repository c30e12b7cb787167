// Settings reader: INI syntax rules, defaults, numbers and bounded strings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/ReadConf.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::TempQxRoot;

struct StringCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    const char* def;
    std::string expected;
};

class ReadConfStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(ReadConfStrings, ReadsValueOrDefault) {
    const StringCase& c = GetParam();
    TempQxRoot root;
    root.WriteFile("cfg/t.ini", c.file);
    CReadConf reader;
    char value[64];
    std::memset(value, 'x', sizeof value);
    reader.ReadString(c.section, c.key, value, sizeof value, root.Path("cfg/t.ini").c_str(), c.def);
    EXPECT_EQ(std::string(value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, ReadConfStrings,
    ::testing::Values(
        StringCase{"plain", "[General]\nname=abc\n", "General", "name", "d", "abc"},
        StringCase{"crlf", "[General]\r\nname = abc\r\nother=1\r\n", "General", "name", "d", "abc"},
        StringCase{"bom", "\xEF\xBB\xBF[General]\nname=abc\n", "General", "name", "d", "abc"},
        StringCase{"case of names", "[GeNeRaL]\nNaMe=abc\n", "general", "NAME", "d", "abc"},
        StringCase{"blanks around", "  [ General ]  \n\t name \t=\t a b c \t\n", "General", "name", "d", "a b c"},
        StringCase{"semicolon comment", "[General]\n;name=no\nname=yes\n", "General", "name", "d", "yes"},
        StringCase{"hash comment", "[General]\n# name=no\n", "General", "name", "d", "d"},
        StringCase{"missing key", "[General]\nother=1\n", "General", "name", "def", "def"},
        StringCase{"missing section", "[Other]\nname=1\n", "General", "name", "def", "def"},
        StringCase{"key in other section", "[A]\nname=1\n[General]\nx=2\n", "General", "name", "def", "def"},
        StringCase{"empty value", "[General]\nname=\n", "General", "name", "def", ""},
        StringCase{"first of duplicates", "[General]\nname=1\nname=2\n", "General", "name", "d", "1"},
        StringCase{"value with equals", "[General]\nname=a=b\n", "General", "name", "d", "a=b"},
        StringCase{"no final newline", "[General]\nname=abc", "General", "name", "d", "abc"},
        StringCase{"gbk bytes", "[General]\nname=\xB1\xB1\xBE\xA9\n", "General", "name", "d", "\xB1\xB1\xBE\xA9"},
        StringCase{"null default", "", "General", "name", nullptr, ""}),
    [](const ::testing::TestParamInfo<StringCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

struct LongCase {
    const char* value;  // nullptr: key missing
    const char* def;
    int32_t expected;
};

TEST(ReadConf, ReadLongTakesTheLeadingNumber) {
    const LongCase cases[] = {
        {"42", "0", 42},        {"-17", "0", -17},   {"+8", "0", 8},          {"12abc", "0", 12},
        {"abc", "5", 0},        {"", "5", 0},        {"-", "0", 0},           {"99999999999", "0", INT32_MAX},
        {"-99999999999", "0", INT32_MIN},            {nullptr, "7", 7},       {nullptr, "-3x", -3},
        {nullptr, "none", 0},   {nullptr, nullptr, 0},
    };
    for (const LongCase& c : cases) {
        TempQxRoot root;
        root.WriteFile("cfg/t.ini", c.value == nullptr ? "[S]\n" : std::string("[S]\nk=") + c.value + "\n");
        CReadConf reader;
        EXPECT_EQ(reader.ReadLong("S", "k", root.Path("cfg/t.ini").c_str(), c.def), c.expected)
            << "value " << (c.value ? c.value : "(missing)") << " default " << (c.def ? c.def : "(null)");
    }
}

TEST(ReadConf, ReadBoolAcceptsNumbersAndWords) {
    const struct {
        const char* value;
        int expected;
    } cases[] = {{"1", 1}, {"0", 0}, {"-2", 1}, {"true", 1}, {"YES", 1}, {"On", 1},
                 {"off", 0}, {"no", 0}, {"false", 0}, {"", 0}, {"maybe", 0}};
    TempQxRoot root;
    for (const auto& c : cases) {
        root.WriteFile("cfg/t.ini", std::string("[S]\nk=") + c.value + "\n");
        CReadConf reader;
        EXPECT_EQ(reader.ReadBool("S", "k", root.Path("cfg/t.ini").c_str(), "0"), c.expected) << c.value;
    }
    CReadConf reader;
    EXPECT_EQ(reader.ReadBool("S", "missing", root.Path("cfg/t.ini").c_str(), "yes"), 1);
}

TEST(ReadConf, LongValuesAreCutToTheBuffer) {
    TempQxRoot root;
    root.WriteFile("cfg/t.ini", "[S]\nk=" + std::string(500, 'v') + "\n");
    CReadConf reader;
    char buffer[16 + 4];
    std::memset(buffer, '#', sizeof buffer);
    reader.ReadString("S", "k", buffer, 16, root.Path("cfg/t.ini").c_str(), "");
    EXPECT_EQ(std::string(buffer), std::string(15, 'v'));
    EXPECT_EQ(std::string(buffer + 16, 4), "####") << "written past the given size";

    // A long default is cut the same way; a size of 1 gives "".
    reader.ReadString("S", "none", buffer, 4, root.Path("cfg/t.ini").c_str(), "defaultvalue");
    EXPECT_STREQ(buffer, "def");
    reader.ReadString("S", "k", buffer, 1, root.Path("cfg/t.ini").c_str(), "");
    EXPECT_STREQ(buffer, "");
}

TEST(ReadConf, MissingOrUnreadableFileGivesDefaults) {
    TempQxRoot root;
    root.WriteFile("cfg/dir/placeholder", "");
    const std::string paths[] = {root.Path("cfg/none.ini"), root.Path("cfg/dir"), ""};
    for (const std::string& path : paths) {
        CReadConf reader;
        char value[8];
        reader.ReadString("S", "k", value, sizeof value, path.c_str(), "dflt");
        EXPECT_STREQ(value, "dflt") << path;
        EXPECT_EQ(reader.ReadLong("S", "k", path.c_str(), "9"), 9) << path;
        EXPECT_TRUE(reader.Sections(path.c_str()).empty()) << path;
    }
    CReadConf reader;
    EXPECT_EQ(reader.ReadLong("S", "k", nullptr, "4"), 4);
}

TEST(ReadConf, SectionsInFileOrderOnceEach) {
    TempQxRoot root;
    root.WriteFile("cfg/t.ini", "[General]\na=1\n[dispatch2]\n[Dispatch1]\nb=2\n[general]\nc=3\n");
    CReadConf reader;
    const std::string path = root.Path("cfg/t.ini");
    EXPECT_EQ(reader.Sections(path.c_str()), (std::vector<std::string>{"General", "dispatch2", "Dispatch1"}));
    EXPECT_TRUE(reader.HasSection("DISPATCH2", path.c_str()));
    EXPECT_FALSE(reader.HasSection("dispatch3", path.c_str()));
    // A repeated section adds its keys to the first.
    EXPECT_EQ(reader.ReadLong("General", "c", path.c_str(), "0"), 3);
}

TEST(ReadConf, ParsesEachFileOncePerReader) {
    TempQxRoot root;
    root.WriteFile("cfg/t.ini", "[S]\nk=1\n");
    CReadConf reader;
    const std::string path = root.Path("cfg/t.ini");
    EXPECT_EQ(reader.ReadLong("S", "k", path.c_str(), "0"), 1);
    root.WriteFile("cfg/t.ini", "[S]\nk=2\n");
    EXPECT_EQ(reader.ReadLong("S", "k", path.c_str(), "0"), 1);
    CReadConf fresh;
    EXPECT_EQ(fresh.ReadLong("S", "k", path.c_str(), "0"), 2);
}

// What may stand at a settings file's name: a regular file of at most 1 MiB
// is read; anything else reads as missing, returns at once and is named on
// standard error once. The alarm turns a hang into a failure.
TEST(ReadConf, OnlyRegularFilesUpToTheLimitAreRead) {
    // a valid file of the given size whose key k is 5
    auto sized = [](size_t size) {
        std::string text = "[S]\nk=5\n";
        text += "; " + std::string(size - text.size() - 3, 'p') + "\n";
        return text;
    };
    const struct {
        const char* name;
        const char* refusal;  // nullptr: the file is read
    } cases[] = {
        {"fifo", "is a FIFO"},
        {"link to /dev/zero", "is a device"},
        {"directory", "is a directory"},
        {"2 MiB file", "is larger than 1048576 bytes"},
        {"1 MiB file", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempQxRoot root;
        const std::string path = root.Path("cfg/t.ini");
        root.WriteFile("cfg/placeholder", "");
        const std::string name = c.name;
        bool made = true;
        if (name == "fifo") made = ::mkfifo(path.c_str(), 0644) == 0;
        if (name == "link to /dev/zero") made = ::symlink("/dev/zero", path.c_str()) == 0;
        if (name == "directory") made = ::mkdir(path.c_str(), 0755) == 0;
        ASSERT_TRUE(made);
        if (name == "2 MiB file") root.WriteFile("cfg/t.ini", sized(2u << 20));
        if (name == "1 MiB file") root.WriteFile("cfg/t.ini", sized(1u << 20));

        ::alarm(10);
        ::testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < 2; ++round) {
            CReadConf reader;
            EXPECT_EQ(reader.ReadLong("S", "k", path.c_str(), "-1"), c.refusal == nullptr ? 5 : -1);
        }
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string errors = ::testing::internal::GetCapturedStderr();
        ::alarm(0);
        EXPECT_LT(took, std::chrono::seconds(1));
        const std::string expected =
            c.refusal == nullptr ? "" : "settings file " + path + " " + c.refusal + ": read as missing\n";
        EXPECT_EQ(errors, expected) << "one line for both readers";
    }
}

}  // namespace
