// A display mode and its layout row change together: when the database
// refuses the second statement of an add or a remove (here a trigger), the
// tables, the list and the caller's record stay as they were, on SQLite and
// on PostgreSQL.
#include <gtest/gtest.h>

#include "platform/QxDbOption.h"
#include "tests/layout/LayoutFixture.h"
#include "tests/support/PgTestDatabase.h"

namespace layout_test {
namespace {

using zevra_test::PgTestDatabase;

// The fixture prepares the model on the backend that the test parameter names, and the tests then
// compare snapshots of both tables around a plug-in call. Tables() takes the snapshot, Refuse()
// installs the trigger, and Query() goes to whichever database is in use. A test adds the mode it
// wants to keep before it calls Refuse(), because the trigger stays in force until it is dropped
// and would refuse that add too.
enum class Backend { Sqlite, Postgres };

// A trigger that refuses one kind of statement on one table.
struct Refusal {
    const char* name;
    const char* event;  // "INSERT" or "DELETE"
    const char* table;
};

class DisplayModeTransactionTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        root.EnableLog(3);
        root.SetRoleLevel(kLevel);
        root.WriteSettings(Settings());
        if (GetParam() == Backend::Sqlite) {
            root.CreateModel();
        } else {
            // pg is set for PostgreSQL alone, and Query() and Refuse() choose their database by
            // it. A skip returns from here with plugin still null, which the reset in TearDown()
            // accepts.
            pg.reset(new PgTestDatabase());
            if (!pg->SkipReason().empty()) GTEST_SKIP() << pg->SkipReason();
            pg->UseFrom(root);
            // PostgreSQL triggers call a function, so it has to exist before Refuse() names it;
            // the SQLite trigger carries its raise in its own body.
            pg->Query("create function refuse_statement() returns trigger language plpgsql as "
                      "$$ begin raise exception 'refused by trigger'; end $$");
        }
        plugin.reset(new CCctvPlugIn(0));
        GroupTable& groups = CCctvPlugInTestAccess::groups(*plugin);
        groups.count = 1;
        CopyText(groups.items[0].code, "G1");
    }
    void TearDown() override {
        // The plug-in goes first and the connection next, while root and pg, destroyed only with
        // the fixture, still exist.
        plugin.reset();
        QX_ResetDbConnection();
    }

    Rows Query(const std::string& sql) const { return pg ? pg->Query(sql) : root.Query(sql); }
    void Refuse(const Refusal& r) const {
        if (pg) {
            pg->Query(std::string("create trigger refuse before ") + r.event + " on " + r.table +
                      " for each row execute function refuse_statement()");
        } else {
            // In SQLite, raise(abort) undoes only the refused statement and leaves the transaction
            // open, so an earlier statement disappears only if the plug-in rolls back.
            root.Sql(std::string("create trigger refuse before ") + r.event + " on " + r.table +
                     " begin select raise(abort, 'refused by trigger'); end;");
        }
    }
    // Layout rows come first, then mode rows, each ordered by number, so one comparison covers
    // both tables. A single stored mode gives two entries, such as {1, 8} and {1, 1, kept}.
    Rows Tables() const {
        Rows rows = Query("select F5012_NO, F5012_SCREENCOUNT from TB5012_CCTVMONITORINFO order by F5012_NO");
        for (const auto& row : Query("select F5014_NO, F5012_NO, F5014_DESC from TB5014_CCTVDISPLAYMODE "
                                     "order by F5014_NO")) {
            rows.push_back(row);
        }
        return rows;
    }
    static DisplayModeInfo Mode(const char* name) {
        DisplayModeInfo mode;
        Reset(mode);
        CopyText(mode.desc, name);
        mode.monitor = FullLayout(8).monitor;
        return mode;
    }

    TempQxRoot root;
    std::unique_ptr<PgTestDatabase> pg;
    std::unique_ptr<CCctvPlugIn> plugin;
};

TEST_P(DisplayModeTransactionTest, AddWhoseModeRowIsRefusedLeavesNoLayoutRow) {
    DisplayModeInfo kept = Mode("kept");
    ASSERT_EQ(plugin->Add_DisplayMode(&kept), 1);
    const Rows before = Tables();
    Refuse({"mode insert", "INSERT", "TB5014_CCTVDISPLAYMODE"});

    DisplayModeInfo mode = Mode("refused");
    EXPECT_EQ(plugin->Add_DisplayMode(&mode), 0);

    EXPECT_EQ(Tables(), before);
    EXPECT_EQ(plugin->displayModes().size(), 1u);
    EXPECT_EQ(mode.no, 0);
    // The layout row was inserted before the refusal, so a number left here would name a row that
    // was rolled back.
    EXPECT_EQ(mode.monitor.no, 0);
}

TEST_P(DisplayModeTransactionTest, RemoveWhoseLayoutDeleteIsRefusedKeepsTheModeRow) {
    DisplayModeInfo mode = Mode("kept");
    ASSERT_EQ(plugin->Add_DisplayMode(&mode), 1);
    const Rows before = Tables();
    // One layout row and one mode row; without this check, two empty snapshots would also compare
    // equal.
    ASSERT_EQ(before.size(), 2u);
    Refuse({"layout delete", "DELETE", "TB5012_CCTVMONITORINFO"});

    EXPECT_EQ(plugin->Remove_DisplayMode(0), 0);

    EXPECT_EQ(Tables(), before);
    ASSERT_EQ(plugin->displayModes().size(), 1u);
    EXPECT_EQ(plugin->displayModes().front().no, mode.no);
    const std::string log = root.LogText();
    EXPECT_NE(log.find("[Remove_DisplayMode] >>> layout row " + std::to_string(mode.monitor.no) + " of display mode " +
                       std::to_string(mode.no) + " could not be deleted: the mode is kept"),
              std::string::npos)
        << log;

    // once the database takes both statements the mode goes with its row
    if (pg) {
        // PostgreSQL ties a trigger's name to its table, so the drop must name the table; SQLite
        // finds it by name alone.
        pg->Query("drop trigger refuse on TB5012_CCTVMONITORINFO");
    } else {
        root.Sql("drop trigger refuse;");
    }
    EXPECT_EQ(plugin->Remove_DisplayMode(0), 1);
    EXPECT_TRUE(Tables().empty());
    EXPECT_TRUE(plugin->displayModes().empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, DisplayModeTransactionTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace layout_test
