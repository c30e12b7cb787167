// Every statement the plug-in sends, with its literals bound and as literal
// texts: a dispatcher's session (model load, camera lists, screen changes,
// layouts, display modes, favorites, device-number lookups, a second load)
// gives the same results, rows, log and CCTV journal either way, on SQLite
// and PostgreSQL, and the bound session reuses its prepared statements.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/QxDbOption.h"
#include "tests/layout/LayoutFixture.h"
#include "tests/support/PgTestDatabase.h"

namespace layout_test {
namespace {

using zevra_test::PgTestDatabase;

// The test parameter. The SQLite case runs on a model file of its own; the PostgreSQL case is
// skipped when its database gives a reason to skip.
enum class Backend { Sqlite, Postgres };

// The doubled quotes are SQL escapes: the second group's code is G'2 and its name holds quotes at
// both ends of a word, so quoted values also come back from the load.
const char kGroups[] =
    "insert into TB1001_GROUP values ('G1','Group one',3,200);"
    "insert into TB1001_GROUP values ('G''2','Group ''two''',4,201);";

// What one run leaves for the comparison: the text of its results, rows, log and journal, and how
// many prepared statements were found again during that run.
struct Session {
    std::string transcript;
    uint64_t reused = 0;
};

class LiteralBindingScenarioTest : public ::testing::TestWithParam<Backend> {
protected:
    // The session on a model of its own, with the literals bound or not;
    // empty when the backend is not at hand.
    bool Run(bool bind, Session* session) {
        // Each run builds a new model, so key numbers start alike in both and can be compared as
        // plain text.
        TempQxRoot root;
        root.EnableLog(3);
        root.EnableJournal();
        root.SetRoleLevel(kLevel);
        root.WriteSettings(Settings());
        std::unique_ptr<PgTestDatabase> pg;
        if (GetParam() == Backend::Sqlite) {
            root.CreateModel();
            root.Sql(Model() + kGroups);
        } else {
            pg.reset(new PgTestDatabase());
            // This return comes before the connection and the binding setting are touched, so a
            // skipped run has nothing to put back.
            if (!pg->SkipReason().empty()) {
                m_skip = pg->SkipReason();
                return false;
            }
            pg->Query(Model() + kGroups);
            pg->UseFrom(root);
        }
        // The connection and the binding setting are shared by the whole process, so the run drops
        // what an earlier one left before it chooses its own mode.
        QX_ResetDbConnection();
        QX_SetDbLiteralBinding(bind);
        // The counter keeps growing over the process, so a run's share is the difference from this
        // value.
        const uint64_t reusedBefore = QX_DbStatementCacheStats().reused;
        std::string& out = session->transcript;
        {
            CCctvPlugIn plugin(0);
            plugin.getGroupInfo();
            out += "cameras of G1: " + std::to_string(plugin.loadGroupCameras("G1")) + "\n";
            out += "cameras of G'2: " + std::to_string(plugin.loadGroupCameras(kQuotedGroup)) + "\n";
            const char* cameras[] = {"CAM1", "CAM2", "CAM3", "CAM4", "CAM5", "CAM6", "CAM9"};
            // Seven cameras go to four screens, so later ones replace earlier ones: CAM5 (i = 4)
            // lands on screen 0 over CAM1, and CAM9 (i = 6) on screen 2 over CAM3.
            for (int i = 0; i < 7; ++i) {
                out += "screen " + std::to_string(plugin.Update_Screen(Request(8, i % 4, cameras[i]))) + "\n";
            }
            out += "quoted " + std::to_string(plugin.Update_Screen(Request(8, 5, "C'Q", 1))) + "\n";
            CurDisplayInfo layout = FullLayout(4, 1, 5, 2);
            out += "layout " + std::to_string(plugin.Update_CurDisplayInfo(&layout, true, true, true)) + "\n";
            // The text -1 looks like a number but is a description, and it has to be stored as
            // text whether it is bound or written out.
            for (const char* name : {"mode 'a'", "mode b", "-1"}) {
                DisplayModeInfo mode;
                Reset(mode);
                CopyText(mode.desc, name);
                mode.monitor = FullLayout(8).monitor;
                // The number read back is put in the transcript as well, so both ways of sending
                // an insert must yield the same key.
                const int added = plugin.Add_DisplayMode(&mode);
                out += "add mode " + std::to_string(added) + " " + std::to_string(mode.no) + "\n";
                CopyText(mode.desc, (std::string(name) + " renamed").c_str());
                out += "modify mode " + std::to_string(plugin.Modify_DisplayMode(&mode)) + "\n";
            }
            out += "remove mode " + std::to_string(plugin.Remove_DisplayMode(0)) + "\n";
            for (const char* camera : {"CAM1", "C'Q", "CAM3"}) {
                FavoriteInfo fav;
                Reset(fav);
                CopyText(fav.desc, (std::string("fav of ") + camera).c_str());
                fav.slot = Slot(0, camera);
                const int added = plugin.Add_Favorite(&fav);
                out += "add favorite " + std::to_string(added) + " " + std::to_string(fav.no) + "\n";
                // Another text made of digits, this time going through an update.
                CopyText(fav.desc, "12");
                out += "rename favorite " + std::to_string(plugin.Update_Favorite(&fav)) + "\n";
            }
            out += "remove favorite " + std::to_string(plugin.Remove_Favorite(1)) + "\n";
            for (const char* devNo : {"11", "12", "99", "1'1"}) {
                ScreenSlot slot;
                Reset(slot);
                CopyText(slot.camera.devNo, devNo);
                // The slot goes in with nothing but a device number, and the point code printed
                // below is what the call has put there. No result is stated for a number; the two
                // runs just have to agree.
                const int found = plugin.getScreenInfoByDevNumber(&slot);
                out += std::string("by device number ") + devNo + ": " + std::to_string(found) + " " +
                       slot.camera.pointCode + "\n";
            }
            plugin.getOtherDispatcherMonitorInfo();
        }
        {
            // A second plug-in starts with an empty memory, so what it lists is what the first one
            // really stored.
            CCctvPlugIn again(0);
            again.getGroupInfo();
            out += "favorites after a new load: " + std::to_string(again.favorites().size()) + "\n";
            for (const FavoriteInfo& fav : again.favorites()) {
                out += "  " + std::to_string(fav.no) + " " + fav.desc + " " + fav.slot.camera.pointCode + "\n";
            }
            for (const DisplayModeInfo& mode : again.displayModes()) {
                out += "  mode " + std::to_string(mode.no) + " " + mode.desc + "\n";
            }
        }
        // Taken before the tables are read below, so the count covers the two plug-ins and not the
        // test's own queries.
        session->reused = QX_DbStatementCacheStats().reused - reusedBefore;
        // Binding is switched back on after either kind of run, so that tests running later in the
        // process do not inherit the literal mode.
        QX_SetDbLiteralBinding(true);
        for (const char* table : {"TB5012_CCTVMONITORINFO order by F5012_NO", "TB5016_CCTVCURINFO order by F5016_NO",
                                  "TB5014_CCTVDISPLAYMODE order by F5014_NO", "TB5015_CCTVFAV order by F5015_NO"}) {
            const std::string sql = std::string("select * from ") + table;
            for (const auto& row : pg ? pg->Query(sql) : root.Query(sql)) {
                // An empty cell prints as NULL, the same word root.Query gives for a null.
                for (const std::string& cell : row) out += (cell.empty() ? "NULL" : cell) + ",";
                out += "\n";
            }
        }
        for (const std::string& line : root.LogLines()) out += "log " + line + "\n";
        for (const std::string& line : root.JournalCommands()) out += "journal " + line + "\n";
        // The connection is dropped while the model and the PostgreSQL database still exist, since
        // both go away on return.
        QX_ResetDbConnection();
        return true;
    }

    std::string m_skip;
};

TEST_P(LiteralBindingScenarioTest, BoundSessionDoesWhatTheLiteralTextsDo) {
    Session literal;
    Session bound;
    // The literal run decides about skipping. Once it has worked the backend is there, so the
    // bound run must succeed and is asserted.
    if (!Run(false, &literal)) GTEST_SKIP() << m_skip;
    ASSERT_TRUE(Run(true, &bound));
    EXPECT_EQ(bound.transcript, literal.transcript);
    // the session did its work, and found its statements again
    EXPECT_NE(literal.transcript.find("add favorite 1"), std::string::npos);
    // Two equal transcripts could also be equally empty of work. These searches make sure that a
    // favorite was added and that a camera with a quote reached the journal.
    EXPECT_NE(literal.transcript.find("journal {\"op\":\"SelectCam\",\"camera\":\"C'Q\""), std::string::npos);
    EXPECT_GT(bound.reused, literal.reused);
}

// The lambda names the cases, so a run shows /Sqlite and /Postgres at the end of the test name
// instead of an index.
INSTANTIATE_TEST_SUITE_P(Backends, LiteralBindingScenarioTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace layout_test
