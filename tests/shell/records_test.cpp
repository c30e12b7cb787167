// Reset and Copy of the layout records, and the bounded text copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin_sys/in_zevra/CctvRecords.h"
#include "plugin_sys/in_zevra/TextCopy.h"

namespace {

// True when every ScreenSlot of the record has groupIndex -1 and every other
// byte is zero.
template <typename T>
bool IsEmptyRecord(const T& rec, std::initializer_list<const ScreenSlot*> slots) {
    T expected;
    // Zeroing the raw bytes also clears any padding, which the memcmp at the end compares together
    // with the fields.
    std::memset(&expected, 0, sizeof expected);
    const char* base = reinterpret_cast<const char*>(&rec);
    for (const ScreenSlot* slot : slots) {
        // The slot's distance from the start of rec locates the same slot in expected. Each
        // pointer must therefore point into rec itself, not into a copy.
        size_t offset = reinterpret_cast<const char*>(slot) - base;
        reinterpret_cast<ScreenSlot*>(reinterpret_cast<char*>(&expected) + offset)->groupIndex = -1;
    }
    return std::memcmp(&expected, &rec, sizeof rec) == 0;
}

// The fill is nonzero, so a byte that Reset or Copy fails to write stays visible in the later
// comparison.
void FillWithGarbage(void* p, size_t n) { std::memset(p, 0x5A, n); }

TEST(Records, ResetGivesEmptyRecords) {
    MonitorInfo monitor;
    FillWithGarbage(&monitor, sizeof monitor);
    Reset(monitor);
    // All slots of the record have to be listed. One left out would be expected to hold groupIndex
    // 0 and would make the comparison fail.
    std::initializer_list<const ScreenSlot*> monitorSlots = {
        &monitor.screens[0], &monitor.screens[1], &monitor.screens[2], &monitor.screens[3],
        &monitor.screens[4], &monitor.screens[5], &monitor.screens[6], &monitor.screens[7]};
    EXPECT_TRUE(IsEmptyRecord(monitor, monitorSlots));

    FavoriteInfo fav;
    FillWithGarbage(&fav, sizeof fav);
    Reset(fav);
    EXPECT_TRUE(IsEmptyRecord(fav, {&fav.slot}));

    CurDisplayInfo cur;
    FillWithGarbage(&cur, sizeof cur);
    Reset(cur);
    // From here on, selected fields are checked instead of the whole record's bytes.
    EXPECT_EQ(cur.no, 0);
    EXPECT_EQ(cur.splitScreenNum, 0);
    for (const ScreenSlot& slot : cur.monitor.screens) EXPECT_EQ(slot.groupIndex, -1);

    DisplayModeInfo mode;
    FillWithGarbage(&mode, sizeof mode);
    Reset(mode);
    EXPECT_EQ(mode.desc[0], '\0');
    for (const ScreenSlot& slot : mode.monitor.screens) EXPECT_EQ(slot.groupIndex, -1);
}

TEST(Records, CopyOfEmptyRecordEqualsIt) {
    CurDisplayInfo empty, copy;
    Reset(empty);
    // The target starts as garbage, so equality of all bytes shows that Copy wrote the complete
    // record and did not rely on a prior Reset.
    FillWithGarbage(&copy, sizeof copy);
    Copy(copy, empty);
    EXPECT_EQ(std::memcmp(&copy, &empty, sizeof copy), 0);

    DisplayModeInfo emptyMode, copyMode;
    Reset(emptyMode);
    FillWithGarbage(&copyMode, sizeof copyMode);
    Copy(copyMode, emptyMode);
    EXPECT_EQ(std::memcmp(&copyMode, &emptyMode, sizeof copyMode), 0);
}

TEST(Records, CopyLeavesNoTraceOfLongerOldText) {
    FavoriteInfo dst, src;
    Reset(dst);
    Reset(src);
    CopyText(dst.desc, "a rather long old description");
    CopyText(dst.slot.camera.pointCode, "OLDCODE1234567");
    CopyText(src.desc, "new");
    CopyText(src.slot.camera.pointCode, "C1");
    src.no = 7;
    src.slot.groupIndex = 3;
    src.slot.reserved = 9;
    Copy(dst, src);
    // Comparing bytes catches what a string comparison would miss. "new" and its terminator fill
    // bytes 0 to 3; a copy that stopped there would leave "ther long old description" from byte 4
    // on.
    EXPECT_EQ(std::memcmp(&dst, &src, sizeof dst), 0);
}

TEST(Records, CopyCarriesEveryField) {
    CurDisplayInfo src;
    Reset(src);
    src.no = 4;
    src.monitor.no = 11;
    src.monitor.screenNum = 8;
    src.activeScreen1 = 2;
    src.activeScreen2 = 6;
    src.curScreenNum = 5;
    src.splitScreenNum = 8;
    // Values vary with the slot, so a slot copied to the wrong place shows up. Slot 3, for
    // example, holds group 3, bay area 103, "CAM3", "D3" and reserved 6.
    for (int i = 0; i < kScreenCount; ++i) {
        src.monitor.screens[i].groupIndex = i;
        src.monitor.screens[i].camera.bayAreaNo = 100 + i;
        CopyText(src.monitor.screens[i].camera.pointCode, ("CAM" + std::to_string(i)).c_str());
        CopyText(src.monitor.screens[i].camera.devNo, ("D" + std::to_string(i)).c_str());
        CopyText(src.monitor.screens[i].camera.pointDesc, "\xC6\xBD\xCC\xA8");  // GBK bytes pass unchanged
        src.monitor.screens[i].reserved = i * 2;
    }
    CurDisplayInfo dst;
    FillWithGarbage(&dst, sizeof dst);
    Copy(dst, src);
    EXPECT_EQ(std::memcmp(&dst, &src, sizeof dst), 0);
    Copy(dst, dst);  // copying onto itself keeps the record
    EXPECT_EQ(std::memcmp(&dst, &src, sizeof dst), 0);
}

TEST(TextCopy, BoundedAndTerminated) {
    struct Case {
        const char* src;
        // The size includes the terminator: "abcdefgh" with size 8 keeps seven characters, and
        // size 1 leaves room for the terminator alone.
        size_t size;
        const char* expected;
    };
    const Case cases[] = {
        {"abc", 8, "abc"}, {"abcdefgh", 8, "abcdefg"}, {"", 4, ""}, {nullptr, 4, ""}, {"xy", 1, ""},
    };
    for (const Case& c : cases) {
        // The buffer must stay longer than the largest size in the table, because the byte just
        // after the destination is read as a sentinel.
        char buffer[16];
        std::memset(buffer, 'Z', sizeof buffer);
        CopyTextN(buffer, c.size, c.src);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(buffer[c.size], 'Z') << "wrote past the destination";
    }
    char field[40];
    std::string fifty(50, 'g');
    // The return value is the number of characters stored, 39 in a field of 40, and not the
    // source's length of 50.
    EXPECT_EQ(CopyText(field, fifty.c_str()), 39u);
    EXPECT_EQ(std::string(field), std::string(39, 'g'));
}

}  // namespace
