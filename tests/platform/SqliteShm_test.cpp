// A SQLite model whose shared-memory file (<file>-shm) becomes immutable
// (chattr +i): a process that has it mapped would be killed with SIGBUS at
// its next write to the mapping. The backend and the change watch leave it
// alone instead: reads go on, every write is refused with a line that names
// the file, the model counts as read only, and once the file can be written
// again the model is written again. A process that starts while the file is
// immutable reads the model and is refused its writes the same way.
// Needs root on a file system with the immutable flag (ext4); skipped
// elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ModelWatch.h"
#include "platform/QxDbOption.h"
#include "tests/support/Fixture.h"
#include "tests/support/ProcessesAtOnce.h"

namespace {

using zevra_test::TempQxRoot;

bool Chattr(const std::string& flag, const std::string& path) {
    return std::system(("chattr " + flag + " " + path + " 2>/dev/null").c_str()) == 0;
}

// The -shm of a model on which a write ran; made immutable, and writable
// again at the end whatever happens.
class SqliteShmTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the immutable flag needs root";
        root.CreateModel();
        shm = root.Path("data/qxmodel.db-shm");
        QX_ResetDbConnection();
        CQX_DBOption db;
        ASSERT_EQ(db.ExecuteCmd("insert into QXMODEL.TB1001_GROUP values ('G1','one',1,200)", 0, nullptr), 1)
            << db.GetErrorText();
        if (!Chattr("+i", shm)) GTEST_SKIP() << "no immutable flag on the file system of " << shm;
        Chattr("-i", shm);
        // the children open their own: a connection that crossed the fork would bring its mapping along
        QX_ResetDbConnection();
    }
    void TearDown() override {
        if (!shm.empty()) Chattr("-i", shm);
        QX_ResetDbConnection();
    }

    TempQxRoot root;
    std::string shm;
};

// A failed check in the child: said on its standard error, counted in its exit code.
int Check(bool ok, const std::string& what) {
    if (!ok) std::fprintf(stderr, "check failed: %s\n", what.c_str());
    return ok ? 0 : 1;
}

int RefusedWrite(const std::string& what) {
    CQX_DBOption db;
    const int result = db.ExecuteCmd("insert into QXMODEL.TB1001_GROUP values ('G2','two',2,200)", 0, nullptr);
    const std::string error = db.GetErrorText();
    return Check(result == -1, what + ": the write is refused (" + std::to_string(result) + ")") +
           Check(error.find("qxmodel.db-shm cannot be written (it is immutable") != std::string::npos,
                 what + ": the error names the file: " + error) +
           Check(QX_DbModelReadOnly(), what + ": the model counts as read only");
}

int ReadsGoOn(const std::string& what) {
    CQX_DBOption db;
    return Check(db.BeginSelectRcdSet("select F1001_GROUPCODE from QXMODEL.TB1001_GROUP", 0) == 1 && db.GetRcdCount() >= 1,
                 what + ": the model is read: " + db.GetErrorText());
}

TEST_F(SqliteShmTest, ImmutableUnderAMappingRefusesWritesWithoutACrashAndWritesAgainWhenItCan) {
    zevra_test::RunProcessesAtOnce(1, [&](int, const zevra_test::AtBarrier& atBarrier) {
        if (!atBarrier()) return 1;
        QX_ResetDbConnection();
        CQX_DBOption db;
        int failed = Check(db.ExecuteCmd("update QXMODEL.TB1001_GROUP set F1001_GROUPDESC='mapped'", 0, nullptr) == 1,
                           std::string("a write before: ") + db.GetErrorText());
        std::unique_ptr<IModelWatch> watch = QX_OpenModelWatch();
        watch->Wait(std::chrono::milliseconds(250));
        failed += Check(Chattr("+i", shm), "chattr +i");
        // the watch lets the file go at its next look, as the panel's watcher does all the time
        watch->Wait(std::chrono::milliseconds(250));
        for (int i = 0; i < 20; ++i) {
            failed += RefusedWrite("immutable, write " + std::to_string(i));
            failed += ReadsGoOn("immutable, read " + std::to_string(i));
            watch->Wait(std::chrono::milliseconds(20));
        }
        failed += Check(Chattr("-i", shm), "chattr -i");
        failed += Check(db.ExecuteCmd("update QXMODEL.TB1001_GROUP set F1001_GROUPDESC='again'", 0, nullptr) == 1,
                        std::string("a write after: ") + db.GetErrorText());
        watch->Stop();
        return failed;
    });
}

TEST_F(SqliteShmTest, AProcessStartedOnAnImmutableFileReadsTheModelAndIsRefusedItsWrites) {
    root.WriteFile("data/qxmodel.db-shm", "");  // as a process that ended left it
    ASSERT_TRUE(Chattr("+i", shm));
    zevra_test::RunProcessesAtOnce(1, [&](int, const zevra_test::AtBarrier& atBarrier) {
        if (!atBarrier()) return 1;
        QX_ResetDbConnection();
        std::unique_ptr<IModelWatch> watch = QX_OpenModelWatch();
        int failed = ReadsGoOn("started on it") + RefusedWrite("started on it");
        watch->Wait(std::chrono::milliseconds(250));
        watch->Stop();
        return failed;
    });
}

}  // namespace
