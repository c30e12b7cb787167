// A model that can be read but not written: a SQLite file on a read-only
// file system, or a PostgreSQL role with nothing but SELECT. The desk still
// reads it; the first refused write gives one level-1 line saying the model
// cannot be written, and the platform tells the panel so until a write runs
// again.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/QxDbOption.h"
#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/model/ModelQuery.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/support/Fixture.h"
#include "tests/support/PgTestDatabase.h"

namespace {

using zevra_test::PgTestDatabase;
using zevra_test::TempQxRoot;

// Selects how SetUp() takes the write right away and how Unlock() gives it back: by remounting a
// file system for Sqlite, by the grants of a login role for Postgres.
enum class Backend { Sqlite, Postgres };

// The level 20 matches the role level set in SetUp(), so the desk sees this row as its one
// favorite.
const char kRows[] =
    "insert into TB5015_CCTVFAV (F4009_POINTCODE, F5015_DESC, F0101_PTZPLEVEL) values ('CAM1', 'stored', 20);";
const char kReadOnlyLine[] = "[CQX_DBOption] : the model cannot be written: ";

// The model is filled while it is still writable, locked, and only then opened by the plug-in. A
// skip inside SetUp() leaves out the test body, but TearDown() still runs, so it must cope with a
// half-made set-up.
class ReadOnlyModelTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        root.EnableLog(1);
        root.SetRoleLevel(20);
        root.WriteSettings("[General]\ndispatchCount = 1\n[dispatch1]\nptzlevel = 20\ndesc = desk\ncode = MON01\n");
        ResetModelFailureReport();
        if (GetParam() == Backend::Sqlite) {
            root.CreateModel();
            root.Sql(kRows);
            // the model file on a file system of its own, mounted read-only
            root.WriteFile("ro/placeholder", "");
            mountPoint = root.Path("ro");
            if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=4m") != 0) {
                // An empty mountPoint tells TearDown() that there is nothing to unmount.
                mountPoint.clear();
                GTEST_SKIP() << "no right to mount a file system here";
            }
            // The copy has to come before the remount below, after which the directory takes no
            // more files.
            ASSERT_EQ(::system(("cp " + root.Path("data/qxmodel.db") + " " + mountPoint + "/").c_str()), 0);
            ASSERT_EQ(::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
            root.WriteFile("cfg/qxdb.ini", "[database]\nbackend = sqlite\npath = ro/qxmodel.db\n");
        } else {
            pg.reset(new PgTestDatabase());
            if (!pg->SkipReason().empty()) GTEST_SKIP() << pg->SkipReason();
            pg->Query(kRows);
            pg->UseRoleFrom(root, "grant usage on schema qxmodel to ROLE; "
                                  "grant select on all tables in schema qxmodel to ROLE;");
        }
        // The connection is shared by the process; dropping it makes the next statement open the
        // model configured here.
        QX_ResetDbConnection();
    }
    void TearDown() override {
        // Plug-in and connection go first, because an open database file keeps the file system
        // busy and umount would fail.
        plugin.reset();
        QX_ResetDbConnection();
        if (!mountPoint.empty()) ::umount(mountPoint.c_str());
    }
    // Makes the model writable again.
    void Unlock() {
        if (pg) {
            // Inserts that draw their number from a sequence need the usage right on it as well as
            // the table grants.
            pg->Query("grant insert, update, delete on all tables in schema qxmodel to " + RoleName() +
                      "; grant usage on all sequences in schema qxmodel to " + RoleName());
        } else {
            ASSERT_EQ(::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT, nullptr), 0);
        }
    }
    // The login role of this test's database (PgTestDatabase names it so).
    std::string RoleName() const { return pg->Query("select current_database() || '_role'")[0][0]; }
    size_t ReadOnlyLines() const {
        const std::vector<std::string> lines = root.LogLines();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            // sizeof counts the terminating zero, hence the - 1; the text after the prefix is free
            // to vary.
            return line.compare(0, sizeof kReadOnlyLine - 1, kReadOnlyLine) == 0;
        }));
    }
    static FavoriteInfo Favorite(const char* desc) {
        FavoriteInfo fav;
        Reset(fav);
        CopyText(fav.slot.camera.pointCode, "CAM2");
        CopyText(fav.desc, desc);
        return fav;
    }

    TempQxRoot root;
    std::unique_ptr<PgTestDatabase> pg;
    std::unique_ptr<CCctvPlugIn> plugin;
    std::string mountPoint;
};

TEST_P(ReadOnlyModelTest, DeskReadsItAndTheFirstRefusedWriteSaysSo) {
    plugin.reset(new CCctvPlugIn(0));
    plugin->getDispatherFavorites();
    ASSERT_EQ(plugin->favorites().size(), 1u) << "the model is read: " << root.LogText();
    EXPECT_FALSE(QX_DbModelReadOnly()) << "nothing was refused yet";

    // Two refused writes, both answered with 0, but only the first may log the line counted below.
    for (const char* desc : {"first", "second"}) {
        FavoriteInfo fav = Favorite(desc);
        EXPECT_EQ(plugin->Add_Favorite(&fav), 0);
        EXPECT_TRUE(QX_DbModelReadOnly());
    }
    EXPECT_EQ(ReadOnlyLines(), 1u) << root.LogText();
    // A refused favorite must not show up in the list in memory either.
    EXPECT_EQ(plugin->favorites().size(), 1u);

    Unlock();
    // A connection opened while the model was locked can stay read-only, so the next write needs a
    // new one.
    QX_ResetDbConnection();
    FavoriteInfo fav = Favorite("after");
    EXPECT_EQ(plugin->Add_Favorite(&fav), 1) << root.LogText();
    EXPECT_FALSE(QX_DbModelReadOnly());
}

INSTANTIATE_TEST_SUITE_P(Backends, ReadOnlyModelTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
