// File helpers: the no-replace move, directory creation, append and read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/FileSystem.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::TempQxRoot;

// Covers a taken target, a free one and a source that does not exist. After the first two refusals
// the files are looked at as well, since a move that returns false must not have changed or
// created anything.
TEST(FileSystem, MoveNeverReplacesAnExistingTarget) {
    TempQxRoot root;
    root.WriteFile("a.log", "old");
    root.WriteFile("b.log", "kept");
    EXPECT_FALSE(QX_MoveFileNoReplace(root.Path("a.log").c_str(), root.Path("b.log").c_str()));
    EXPECT_EQ(root.ReadFile("a.log"), "old");
    EXPECT_EQ(root.ReadFile("b.log"), "kept");

    EXPECT_TRUE(QX_MoveFileNoReplace(root.Path("a.log").c_str(), root.Path("c.log").c_str()));
    EXPECT_FALSE(root.Exists("a.log"));
    EXPECT_EQ(root.ReadFile("c.log"), "old");

    EXPECT_FALSE(QX_MoveFileNoReplace(root.Path("missing").c_str(), root.Path("d.log").c_str()));
    EXPECT_FALSE(root.Exists("d.log"));
    EXPECT_FALSE(QX_MoveFileNoReplace(nullptr, root.Path("d.log").c_str()));
}

// The rows share one root and run in order: the second repeats the first to show that an existing
// directory counts as success, and file.txt has to be written before the loop reaches the fourth
// row.
TEST(FileSystem, CreateDirectoriesMakesEveryLevel) {
    TempQxRoot root;
    const struct {
        std::string path;
        bool ok;
    } cases[] = {
        {root.Path("log/ZEVRA/deep/er"), true},
        {root.Path("log/ZEVRA/deep/er"), true},  // already there
        {root.Path("two//slashes/"), true},
        {root.Path("file.txt/sub"), false},       // a file is in the way
        {"", false},
    };
    root.WriteFile("file.txt", "x");
    for (const auto& c : cases) {
        EXPECT_EQ(QX_CreateDirectories(c.path.c_str()), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(QX_PathKind(c.path.c_str()), PathKind::Directory) << c.path;
        }
    }
    // Here a does not exist yet, so a/b fails; this line has to come before the one that creates
    // a.
    EXPECT_FALSE(QX_CreateDirectory(root.Path("a/b").c_str())) << "one level only";
    EXPECT_TRUE(QX_CreateDirectory(root.Path("a").c_str()));
}

TEST(FileSystem, AppendReadSizeKindDelete) {
    TempQxRoot root;
    const std::string file = root.Path("f.bin");
    // The length is given because a plain literal would end at the zero byte; 3 bytes here and 2
    // more below make the 5 that are read back and reported as the size.
    std::string data("a\0b", 3);
    ASSERT_TRUE(QX_AppendFile(file.c_str(), data.data(), data.size()));
    ASSERT_TRUE(QX_AppendFile(file.c_str(), "cd", 2));
    std::string back;
    ASSERT_TRUE(QX_ReadFile(file.c_str(), &back));
    EXPECT_EQ(back, std::string("a\0bcd", 5));
    uint64_t size = 0;
    EXPECT_TRUE(QX_FileSize(file.c_str(), &size));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(QX_PathKind(file.c_str()), PathKind::File);
    EXPECT_EQ(QX_PathKind(root.root().c_str()), PathKind::Directory);
    EXPECT_TRUE(QX_DeleteFile(file.c_str()));
    EXPECT_EQ(QX_PathKind(file.c_str()), PathKind::None);
    EXPECT_FALSE(QX_FileSize(file.c_str(), &size));
    EXPECT_FALSE(QX_ReadFile(file.c_str(), &back));
    EXPECT_FALSE(QX_DeleteFile(file.c_str()));
    // Appending creates a missing file, as the first append did, but not the directories above it.
    EXPECT_FALSE(QX_AppendFile(root.Path("no/dir/f").c_str(), "x", 1));
}

TEST(FileSystem, ProgramPathClockAndEnvironment) {
    // Ties the test to its program's name: a build under another name fails here.
    EXPECT_NE(QX_ProgramPath().find("test_platform"), std::string::npos) << QX_ProgramPath();
    QxLocalTime t = QX_LocalTime();
    EXPECT_GE(t.year, 2024);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31);
    EXPECT_TRUE(t.millisecond >= 0 && t.millisecond <= 999);
    EXPECT_EQ(QX_GetEnv("ZEVRA_SURELY_UNSET_VARIABLE"), nullptr);
    EXPECT_EQ(QX_ProcessId(), static_cast<long>(getpid()));
}

}  // namespace
