// The marks of screens that another desk's write changed: set on the screens
// a refresh or a merged store changed, gone when this panel's own action
// changes the screen, and in the snapshot as the desk's name and the time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin_sys/in_zevra/TextCopy.h"
#include "tools/zevrauid/ChangeMarks.h"

namespace {

using namespace zevrauid;

CurDisplayInfo Layout(const std::vector<const char*>& cameras) {
    CurDisplayInfo layout;
    Reset(layout);
    layout.monitor.screenNum = 8;
    for (size_t s = 0; s < cameras.size(); ++s) {
        if (cameras[s] == nullptr) continue;
        layout.monitor.screens[s].groupIndex = 0;
        CopyText(layout.monitor.screens[s].camera.pointCode, cameras[s]);
    }
    return layout;
}

// "-" for a screen without a mark, else the desk's position.
std::string Desks(const ScreenMarks& marks) {
    std::string text;
    for (const ScreenMark& mark : marks) text += mark.desk < 0 ? "-" : std::to_string(mark.desk);
    return text;
}

TEST(ChangeMarks, ARefreshMarksTheScreensThatChangedAndKeepsTheOthers) {
    ScreenMarks marks;
    marks[3] = ScreenMark{2, "08:00:00"};
    MarkChanged(marks, Layout({"A", "B", nullptr, "D"}), Layout({"A", "X", "Y", "D"}), 1, "12:03:41");
    EXPECT_EQ(Desks(marks), "-112----");
    EXPECT_EQ(marks[1].time, "12:03:41");
    EXPECT_EQ(marks[3].time, "08:00:00");
}

struct ActionCase {
    const char* name;
    std::vector<const char*> before, asked, now;
    const char* marks;  // after, from "1-------" before
};

TEST(ChangeMarks, AnActionClearsTheScreensItChangedAndMarksWhatAnotherWorkstationChanged) {
    const std::vector<ActionCase> cases = {
        {"the asked screen changed", {"A", "B"}, {"A", "C"}, {"A", "C"}, "1-------"},
        {"the marked screen changed by this desk", {"A", "B"}, {"Z", "B"}, {"Z", "B"}, "--------"},
        {"another workstation's screen merged in", {"A", "B"}, {"A", "C", "D"}, {"A", "C", "E"}, "1-0-----"},
        {"nothing changed", {"A", "B"}, {"A", "B"}, {"A", "B"}, "1-------"},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenMarks marks;
        marks[0] = ScreenMark{1, "08:00:00"};
        MarkAfterAction(marks, Layout(c.before), Layout(c.asked), Layout(c.now), "12:03:41");
        EXPECT_EQ(Desks(marks), c.marks);
    }
}

TEST(ChangeMarks, TheSnapshotNamesTheDeskInUtf8AndTheTime) {
    DispatcherTable desks{};
    desks.count = 2;
    std::strcpy(desks.items[1].desc, "\xC8\xCB\xC3\xF1\xB9\xE3\xB3\xA1");  // 人民广场 in GBK
    ScreenMarks marks;
    marks[2] = ScreenMark{1, "12:03:41"};
    marks[5] = ScreenMark{4, "12:03:41"};  // a desk the table does not have
    Json layout = LayoutJson(Layout({"A", "B", "C"}));

    AddChangeMarks(layout, marks, desks);

    EXPECT_EQ(layout["screens"][2]["changedBy"], (Json{{"desk", 1}, {"name", "人民广场"}, {"time", "12:03:41"}}));
    for (int s : {0, 1, 3, 4, 5, 6, 7}) EXPECT_FALSE(layout["screens"][s].contains("changedBy")) << s;
}

}  // namespace
