// Favorites: adding with the number the database gave, renaming by number,
// removing by position, with the list kept like the table.
#include <gtest/gtest.h>

#include "tests/layout/LayoutFixture.h"
#include "tests/support/FaultyDbBackend.h"

namespace layout_test {
namespace {

using FavoritesTest = LayoutTest;

// The record's number stays 0 as Reset leaves it, so a test that renames has to set fav.no itself.
// The slot takes group index 0.
FavoriteInfo Favorite(const std::string& desc, const char* camera = "CAM1") {
    FavoriteInfo fav;
    Reset(fav);
    CopyText(fav.desc, desc.c_str());
    fav.slot = Slot(0, camera);
    return fav;
}

// Adds a favorite and returns the number written back into the record. The check is an EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value, so a failed add
// is reported but the test runs on.
int AddFavorite(CCctvPlugIn& plugin, const std::string& desc, const char* camera = "CAM1") {
    FavoriteInfo fav = Favorite(desc, camera);
    EXPECT_EQ(plugin.Add_Favorite(&fav), 1);
    return fav.no;
}

TEST_F(FavoritesTest, AddStoresTheRowAndAppendsWithTheNewNumber) {
    // This row goes in behind the plug-in's back and takes number 1. The add must then give 2
    // while the list holds a single element, so a number derived from the list size would show up
    // here.
    root.Sql("insert into TB5015_CCTVFAV (F4009_POINTCODE, F5015_DESC, F0101_PTZPLEVEL) values ('X', 'x', 30);");
    FavoriteInfo fav = Favorite("Gate");

    ASSERT_EQ(plugin->Add_Favorite(&fav), 1);

    EXPECT_EQ(fav.no, 2);
    EXPECT_EQ(FavoriteRows(), (Rows{{"1", "X", "x", "30"}, {"2", "CAM1", "Gate", "20"}}));
    ASSERT_EQ(plugin->favorites().size(), 1u);
    EXPECT_EQ(plugin->favorites().back().no, 2);
    EXPECT_STREQ(plugin->favorites().back().slot.camera.pointCode, "CAM1");
    EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(FavoritesTest, DescriptionsAndCodesAreStoredAsTheRecordHoldsThem) {
    const std::vector<std::pair<std::string, std::string>> descs = {
        {"O'Hare gate", "O'Hare gate"},
        {std::string(39, 'd'), std::string(39, 'd')},
        {std::string(300, 'd'), std::string(39, 'd')},  // the record holds 39 bytes of it
        {"", ""},
    };
    for (const auto& d : descs) {
        SCOPED_TRACE(d.first.substr(0, 20));
        // The camera code has a quote too, so both text columns of the insert are tried on each
        // round.
        int no = AddFavorite(*plugin, d.first, "C'Q");
        EXPECT_EQ(
            root.Query("select F4009_POINTCODE, F5015_DESC from TB5015_CCTVFAV where F5015_NO=" + std::to_string(no)),
            (Rows{{"C'Q", d.second}}));
    }
    // a favorite without a camera keeps an empty point code
    int no = AddFavorite(*plugin, "none", "");
    EXPECT_EQ(root.Query("select F4009_POINTCODE from TB5015_CCTVFAV where F5015_NO=" + std::to_string(no)),
              (Rows{{""}}));
}

TEST_F(FavoritesTest, NullRecordsAreRefused) {
    EXPECT_EQ(plugin->Add_Favorite(nullptr), 0);
    EXPECT_EQ(plugin->Update_Favorite(nullptr), 0);
    EXPECT_TRUE(FavoriteRows().empty());
}

TEST_F(FavoritesTest, UpdateRenamesTableRowAndListElement) {
    AddFavorite(*plugin, "first");
    int no = AddFavorite(*plugin, "second", "CAM2");
    // CAM9 is a decoy: the record names another camera than the stored CAM2, to show that the
    // update leaves the point code alone in both row and list.
    FavoriteInfo fav = Favorite("it's second", "CAM9");
    fav.no = no;

    ASSERT_EQ(plugin->Update_Favorite(&fav), 1);

    EXPECT_EQ(
        root.Query("select F5015_DESC, F4009_POINTCODE from TB5015_CCTVFAV where F5015_NO=" + std::to_string(no)),
        (Rows{{"it's second", "CAM2"}}));
    const FavoriteInfo& element = plugin->favorites().back();
    EXPECT_STREQ(element.desc, "it's second");
    EXPECT_STREQ(element.slot.camera.pointCode, "CAM2");  // only the description changes
    EXPECT_STREQ(plugin->favorites().front().desc, "first");
}

TEST_F(FavoritesTest, UpdateWithEmptyDescriptionOrUnknownNumberRunsNoStatement) {
    int no = AddFavorite(*plugin, "kept");
    // With no failure armed this backend just counts. It is created after the add so that the
    // add's own statements stay out of the count.
    zevra_test::FaultyDbBackend counting;

    FavoriteInfo empty = Favorite("");
    empty.no = no;
    EXPECT_EQ(plugin->Update_Favorite(&empty), 0);
    FavoriteInfo unknown = Favorite("other");
    unknown.no = no + 100;
    // An unknown number still returns 1, unlike the empty description above, which returns 0. The
    // result alone therefore does not tell a caller that something was renamed.
    EXPECT_EQ(plugin->Update_Favorite(&unknown), 1);

    EXPECT_EQ(counting.StatementCount(), 0);
    EXPECT_STREQ(plugin->favorites().front().desc, "kept");
}

TEST_F(FavoritesTest, FailedUpdateIsLoggedAndLeavesTheElement) {
    int no = AddFavorite(*plugin, "kept");
    zevra_test::FaultyDbBackend faulty;
    // The first statement after this call fails, which is the update itself.
    faulty.FailNth(1);
    FavoriteInfo fav = Favorite("new");
    fav.no = no;

    EXPECT_EQ(plugin->Update_Favorite(&fav), 0);

    EXPECT_STREQ(plugin->favorites().front().desc, "kept");
    EXPECT_TRUE(LogHas(NewLogLines(),
                       "Update_Favorite return Error. UPDATE QXMODEL.TB5015_CCTVFAV SET "
                       "F5015_DESC='new' WHERE F5015_NO=" +
                           std::to_string(no)));
}

TEST_F(FavoritesTest, RemoveOfTheLastPositionDeletesTheNumberTheAddReadBack) {
    AddFavorite(*plugin, "a");
    int no = AddFavorite(*plugin, "b");
    AddFavorite(*plugin, "c");
    // The list is a, b, c. Removing position 1 takes b out and moves c from position 2 to position
    // 1, so the second removal at the same position has to delete c's number.
    ASSERT_EQ(plugin->Remove_Favorite(1), 1);  // later favorites move up
    EXPECT_STREQ(std::next(plugin->favorites().begin())->desc, "c");
    int last = plugin->favorites().back().no;

    ASSERT_EQ(plugin->Remove_Favorite(1), 1);

    // Both numbers are looked for, so a removal that used a stale number would leave one of the
    // rows behind and fail here.
    EXPECT_EQ(root.Query("select F5015_NO from TB5015_CCTVFAV where F5015_NO in (" + std::to_string(no) + "," +
                         std::to_string(last) + ")"),
              Rows{});
    ASSERT_EQ(plugin->favorites().size(), 1u);
    EXPECT_STREQ(plugin->favorites().front().desc, "a");
}

TEST_F(FavoritesTest, RemoveOutsideTheListRunsNoStatement) {
    AddFavorite(*plugin, "a");
    zevra_test::FaultyDbBackend counting;
    // With one element position 0 is the valid one, so -1 and 1 are the nearest positions outside
    // on either side.
    for (int index : {-1, 1}) EXPECT_EQ(plugin->Remove_Favorite(index), 0) << index;
    EXPECT_EQ(counting.StatementCount(), 0);
    EXPECT_EQ(plugin->favorites().size(), 1u);
}

TEST_F(FavoritesTest, RemoveOfAFavoriteWhoseRowIsGoneStillSucceeds) {
    AddFavorite(*plugin, "a");
    // The row vanishes while the list still holds the element. A delete that hits no row counts as
    // success, and the element goes as well.
    root.Sql("delete from TB5015_CCTVFAV;");
    EXPECT_EQ(plugin->Remove_Favorite(0), 1);
    EXPECT_TRUE(plugin->favorites().empty());
}

TEST_F(FavoritesTest, FailingDatabaseChangesNeitherListNorRecord) {
    AddFavorite(*plugin, "kept");
    {
        zevra_test::FaultyDbBackend faulty;
        faulty.FailNth(1);
        FavoriteInfo fav = Favorite("new");
        EXPECT_EQ(plugin->Add_Favorite(&fav), 0);
        // A failed add must not leave a number in the caller's record.
        EXPECT_EQ(fav.no, 0);

        // Arming again starts a new count, so the removal's first statement fails although the add
        // has already used one up.
        faulty.FailNth(1);
        EXPECT_EQ(plugin->Remove_Favorite(0), 0);
        EXPECT_TRUE(LogHas(NewLogLines(), "[Remove_Favorite] >>> failed to dboption.ExecuteCmd, err = -1"));
    }
    ASSERT_EQ(plugin->favorites().size(), 1u);
    EXPECT_STREQ(plugin->favorites().front().desc, "kept");
    EXPECT_EQ(FavoriteRows().size(), 1u);
}

}  // namespace
}  // namespace layout_test
