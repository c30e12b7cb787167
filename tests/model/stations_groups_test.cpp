// Station table and group table: filters, limits, field bounds, NULL
// columns, the desks' device numbers and the per-desk loading of a show.
#include <string>
#include <vector>

#include "tests/model/ModelRows.h"

namespace model_test {
namespace {

using StationTest = ModelTest;
using GroupTest = ModelTest;

// Seven stations of the wanted kind compete for six places. The depot has assignment 0 and would
// sort to the front if the kind were not filtered.
TEST_F(StationTest, KeepsFirstSixStationsOfKindFiveByAssignment) {
    // inserted out of order, with one area of another kind in front
    AddStation(root, 99, "DEPOT", "depot", 0, 3);
    const int assignments[] = {70, 20, 60, 10, 50, 30, 40};
    for (int i = 0; i < 7; ++i) {
        std::string code = "ST" + std::to_string(assignments[i]);
        AddStation(root, i + 1, code.c_str(), ("station " + code).c_str(), assignments[i]);
    }
    auto plugin = MakePlugIn();
    const BayAreaTable& t = plugin->stationTable();
    ASSERT_EQ(t.count, 6);
    const int expected[] = {10, 20, 30, 40, 50, 60};
    for (int i = 0; i < 6; ++i) {
        std::string code = "ST" + std::to_string(expected[i]);
        EXPECT_EQ(t.areas[i].assignment, expected[i]);
        EXPECT_STREQ(t.areas[i].code, code.c_str());
        EXPECT_EQ(std::string(t.areas[i].desc), "station " + code);
    }
    // Numbers follow the insertion order: assignment 10 was the fourth inserted and 60 the third.
    // Station 1 with assignment 70 sorts last and is the one dropped.
    EXPECT_EQ(t.areas[0].no, 4);
    EXPECT_EQ(t.areas[5].no, 3);
}

TEST_F(StationTest, NullAndOverlongColumnsStayInTheirFields) {
    // Only kind and assignment are given, as the query filters and sorts by them. The other
    // columns are NULL and must arrive as 0 and empty strings.
    root.Sql("insert into TB1002_BAYAREA (F1002_BAYAREA, F1002_ASSIGNMENT) values (5, 1)");
    AddStation(root, 2, std::string(30, 'C').c_str(), std::string(50, 'D').c_str(), 2);
    auto plugin = MakePlugIn();
    const BayAreaTable& t = plugin->stationTable();
    ASSERT_EQ(t.count, 2);
    EXPECT_EQ(t.areas[0].no, 0);
    EXPECT_STREQ(t.areas[0].code, "");
    EXPECT_STREQ(t.areas[0].desc, "");
    // 30 characters are cut to 23 and 50 to 39, which leaves the last byte of each field for the
    // terminator.
    EXPECT_EQ(std::string(t.areas[1].code), std::string(23, 'C'));
    EXPECT_EQ(std::string(t.areas[1].desc), std::string(39, 'D'));
    EXPECT_EQ(t.areas[2].no, 0);  // entries past count stay empty
}

// Inserted in neither code nor number order, so that sorting by either one
// gives another table than the database's order.
TEST_F(GroupTest, LoadsGroupsOfDeviceTypes200And201InDatabaseOrder) {
    AddGroup(root, "G_HALL", "hall", 3, 200);
    AddGroup(root, "G_FIRE", "fire alarm", 4, 300);
    AddGroup(root, "G_UP", "platform", 7, 201);
    AddGroup(root, "G_AISLE", "aisle", 5, 200);
    auto plugin = MakePlugIn();
    plugin->getGroupInfo();
    const GroupTable& g = plugin->groupTable();
    // The fire alarm group has device type 300 and is left out. The numbers 3, 7, 5 stay in
    // insertion order; sorting by number would give 3, 5, 7, and sorting by code would put G_AISLE
    // first.
    ASSERT_EQ(g.count, 3);
    EXPECT_STREQ(g.items[0].code, "G_HALL");
    EXPECT_STREQ(g.items[0].desc, "hall");
    EXPECT_EQ(g.items[0].no, 3);
    EXPECT_STREQ(g.items[1].code, "G_UP");
    EXPECT_EQ(g.items[1].no, 7);
    EXPECT_STREQ(g.items[2].code, "G_AISLE");
    EXPECT_EQ(g.items[2].no, 5);
}

TEST_F(GroupTest, HundredFiftyGroupsKeepTheFirstHundred) {
    // All 150 inserts go to the database as one script; i = 7 adds 'G7','group 7',7,200.
    std::string rows;
    for (int i = 0; i < 150; ++i) {
        rows += "insert into TB1001_GROUP values ('G" + std::to_string(i) + "','group " + std::to_string(i) + "'," +
                std::to_string(i) + ",200);";
    }
    root.Sql(rows);
    auto plugin = MakePlugIn();
    plugin->getGroupInfo();
    const GroupTable& g = plugin->groupTable();
    ASSERT_EQ(g.count, 100);
    EXPECT_STREQ(g.items[0].code, "G0");
    EXPECT_STREQ(g.items[99].code, "G99");
    EXPECT_EQ(g.items[99].no, 99);
    // G100 is the 101st row, the first beyond the limit, so it can't be found.
    EXPECT_EQ(plugin->findGroupIndex("G100"), -1);
    size_t said = 0;
    for (const std::string& line : root.LogLines()) {
        // The comparison is evaluated before +=, so each matching line adds 1. The message must
        // give the full 150, which means the surplus rows are counted although they are not
        // stored.
        said += line == "[getGroupInfo] : 150 groups found in TB1001_GROUP, the first 100 kept";
    }
    EXPECT_EQ(said, 1u);
}

TEST_F(GroupTest, NullAndOverlongColumnsStayInTheirFields) {
    // The device type is set because the query filters by it. A group with no code still takes a
    // place in the table.
    root.Sql("insert into TB1001_GROUP (F1005_DEVTYPEID) values (200)");
    AddGroup(root, std::string(30, 'G').c_str(), std::string(50, 'N').c_str(), 5);
    auto plugin = MakePlugIn();
    plugin->getGroupInfo();
    const GroupTable& g = plugin->groupTable();
    ASSERT_EQ(g.count, 2);
    EXPECT_STREQ(g.items[0].code, "");
    EXPECT_STREQ(g.items[0].desc, "");
    EXPECT_EQ(g.items[0].no, 0);
    EXPECT_EQ(std::string(g.items[1].code), std::string(23, 'G'));
    EXPECT_EQ(std::string(g.items[1].desc), std::string(39, 'N'));
}

// Rows of every per-desk loader for level 10 and a desk with a monitor.
void AddDeskData(const TempQxRoot& r) {
    // The camera refers to group G1, but no group row is added here; callers that want the desk
    // data loaded add G1 themselves.
    AddCamera(r, {"CAM1", "hall east", "G1"});
    AddDevice(r, "9001", kDevTypeSetting, "MON1");
    AddLayout(r, 1, "4", {{"G1", "CAM1"}});
    // Ties level 10 to layout 1 from the line above, whose first screen shows CAM1.
    AddCurrentLayout(r, 1, 10, "1");
    AddDisplayMode(r, 1, 10, "1", "morning");
    AddFavorite(r, 1, 10, "CAM1", "fav one");
}

TEST_F(GroupTest, NoGroupsSkipsEveryPerDeskLoader) {
    root.WriteSettings(DeskSettings({{10, "MON1", "desk one"}}));
    AddDeskData(root);
    auto plugin = MakePlugIn();
    plugin->getGroupInfo();
    EXPECT_EQ(plugin->groupTable().count, 0);
    EXPECT_TRUE(plugin->favorites().empty());
    EXPECT_TRUE(plugin->displayModes().empty());
    EXPECT_EQ(plugin->currentLayout().no, 0);
    EXPECT_STREQ(plugin->dispatcherTable().items[0].devNo, "");
    // No lines at all shows that the loaders were not called, because getDispatcherDevNumbers()
    // writes a "Dispatch" line for each desk even when it finds no number.
    EXPECT_TRUE(LinesStartingWith("Dispatch ").empty());
    EXPECT_TRUE(LinesStartingWith("[getDispather").empty());
}

TEST_F(GroupTest, ShowLoadsDeviceNumbersThenTheDeskData) {
    // The third desk has no monitor code, so its device number must stay empty and not match some
    // row by accident.
    root.WriteSettings(DeskSettings({{10, "MON1", "desk one"}, {20, "MON2", "desk two"}, {30, "", "desk three"}}));
    AddGroup(root, "G1", "hall", 1);
    AddDeskData(root);
    AddDevice(root, "9002", kDevTypeSetting, "MON2");
    AddDevice(root, "7777", kDevTypeCamera, "MON2");  // type 2 rows are not monitors
    auto plugin = MakePlugIn();
    plugin->getGroupInfo();

    const DispatcherTable& d = plugin->dispatcherTable();
    ASSERT_EQ(d.count, 3);
    EXPECT_STREQ(d.items[0].devNo, "9001");
    EXPECT_STREQ(d.items[1].devNo, "9002");
    EXPECT_STREQ(d.items[2].devNo, "");
    // Each line holds position, level, monitor code, description and device number. For desk 2
    // both the code and the number are empty, which leaves the bare commas.
    std::vector<std::string> expected = {"Dispatch 0: ptz 10, MON1, desk one, 9001",
                                         "Dispatch 1: ptz 20, MON2, desk two, 9002",
                                         "Dispatch 2: ptz 30, , desk three, "};
    EXPECT_EQ(LinesStartingWith("Dispatch "), expected);

    ASSERT_EQ(plugin->favorites().size(), 1u);
    ASSERT_EQ(plugin->displayModes().size(), 1u);
    EXPECT_EQ(plugin->currentLayout().monitor.no, 1);
    // This is the position in the group table, not the group's number: G1 has number 1 but sits at
    // index 0.
    EXPECT_EQ(plugin->currentLayout().monitor.screens[0].groupIndex, 0);
}

TEST_F(GroupTest, SecondShowDoesNotDuplicateTheLists) {
    root.WriteSettings(DeskSettings({{10, "MON1", "desk one"}}));
    AddGroup(root, "G1", "hall", 1);
    AddDeskData(root);
    auto plugin = MakePlugIn();
    plugin->getGroupInfo();
    // Each show has to replace the lists; appending would leave two favorites and two modes here.
    plugin->getGroupInfo();
    EXPECT_EQ(plugin->groupTable().count, 1);
    EXPECT_EQ(plugin->favorites().size(), 1u);
    EXPECT_EQ(plugin->displayModes().size(), 1u);

    // a later show that finds no groups leaves no favorite pointing at one
    root.Sql("delete from TB1001_GROUP");
    // The favorite and mode rows are still in the database, so the lists can only be empty if
    // getGroupInfo() clears them even when it then skips the per-desk loaders.
    plugin->getGroupInfo();
    EXPECT_TRUE(plugin->favorites().empty());
    EXPECT_TRUE(plugin->displayModes().empty());
}

}  // namespace
}  // namespace model_test
