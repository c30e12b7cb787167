// SQLite writer of the demo model. Rows go in through bound parameters in
// one transaction; descriptions are stored as GBK bytes.
#include "tools/mkdemo/DemoDatabase.h"

#include <sqlite3.h>
#include <unistd.h>

#include <initializer_list>

#include "tools/zevrauid/GbkText.h"

namespace {

// Builds a fresh SQLite file from a DemoModel, with one error state shared by all steps. CDatabase
// owns the connection and keeps the first error; CInsert and Gbk report into it, and once it is
// set, later statements and rows do nothing. WriteDemoDatabase can therefore run the whole
// sequence without checking each step: remove old files, open, apply the schema, begin, insert,
// commit. It looks at the state only around the commit.
class CDatabase {
public:
    explicit CDatabase(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            m_error = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        }
    }
    // SQLite usually gives a handle even when opening fails, so it is closed in both cases;
    // closing null does nothing. Statements must be finalized before this runs, which holds
    // because the inserts are locals of functions that return earlier.
    ~CDatabase() { sqlite3_close(m_db); }
    CDatabase(const CDatabase&) = delete;
    CDatabase& operator=(const CDatabase&) = delete;

    sqlite3* handle() const { return m_db; }
    const std::string& error() const { return m_error; }
    bool ok() const { return m_error.empty(); }

    // Does nothing after an earlier error, so that error is kept and no statement runs on a failed
    // database.
    bool Exec(const std::string& sql) {
        if (!ok()) return false;
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            m_error = message ? message : "statement failed";
            // The message is allocated by SQLite and must go back through sqlite3_free, after its
            // text has been copied.
            sqlite3_free(message);
            return false;
        }
        return true;
    }
    // Keeps the first error, as later ones tend to be its consequences.
    void Fail(const std::string& error) {
        if (m_error.empty()) m_error = error;
    }

private:
    sqlite3* m_db = nullptr;
    std::string m_error;
};

// One prepared insert; each Row() binds its values in order and runs it.
class CInsert {
public:
    // Prepares only on a working database. Otherwise the statement stays null, which Row() tests
    // for and sqlite3_finalize accepts.
    CInsert(CDatabase& db, const char* sql) : m_db(db) {
        if (db.ok() && sqlite3_prepare_v2(db.handle(), sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            db.Fail(sqlite3_errmsg(db.handle()));
        }
    }
    ~CInsert() { sqlite3_finalize(m_stmt); }
    CInsert(const CInsert&) = delete;
    CInsert& operator=(const CInsert&) = delete;

    // The constructors are implicit on purpose: they let a caller mix numbers and strings in one
    // braced list, as in Row({s.no, s.code, ...}).
    struct Value {
        Value(int n) : isText(false), number(n) {}
        Value(const std::string& t) : isText(true), number(0), text(t) {}
        bool isText;
        int number;
        std::string text;
    };

    void Row(std::initializer_list<Value> values) {
        if (!m_db.ok() || m_stmt == nullptr) return;
        // SQLite numbers its parameters from 1. Binding is by position, so the order of the values
        // must follow the column list of the statement.
        int index = 1;
        for (const Value& v : values) {
            if (!v.isText) {
                sqlite3_bind_int(m_stmt, index, v.number);
            } else if (v.text.empty()) {
                // Empty text is stored as NULL. Demo layout 6 fills only its first screen, so its
                // parameters 5 to 18, the codes of the other seven screens, become NULL.
                sqlite3_bind_null(m_stmt, index);
            } else {
                // SQLITE_TRANSIENT makes SQLite copy the bytes, so the binding does not depend on
                // how long the value lives.
                sqlite3_bind_text(m_stmt, index, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
            }
            ++index;
        }
        if (sqlite3_step(m_stmt) != SQLITE_DONE) m_db.Fail(sqlite3_errmsg(m_db.handle()));
        // The statement must be reset before it can take the next row; clearing the bindings keeps
        // values of this row out of the next.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

private:
    CDatabase& m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// Converts a description or marks the database failed.
std::string Gbk(CDatabase& db, const std::string& utf8) {
    // GbkFromUtf8 gives an empty string on success. Arguments are evaluated before Row() runs, so
    // a failed conversion already keeps its own row from being inserted.
    std::string out;
    if (!zevrauid::GbkFromUtf8(utf8, &out).empty()) db.Fail("cannot convert to GBK: " + utf8);
    return out;
}

void InsertModelRows(CDatabase& db, const DemoModel& m) {
    CInsert station(db,
                    "insert into TB1002_BAYAREA (F1002_BAYAREANO,F1002_BAYAREACODE,F1002_BAYAREADESC,"
                    "F1002_ASSIGNMENT,F1002_BAYAREA) values (?,?,?,?,?)");
    for (const DemoStation& s : m.stations) station.Row({s.no, s.code, Gbk(db, s.desc), s.assignment, s.kind});

    CInsert group(db,
                  "insert into TB1001_GROUP (F1001_GROUPCODE,F1001_GROUPDESC,F1001_GROUPNO,F1005_DEVTYPEID) "
                  "values (?,?,?,?)");
    for (const DemoGroup& g : m.groups) group.Row({g.code, Gbk(db, g.desc), g.no, g.devType});

    // One statement serves all points. Mind the last two values: the area number comes before the
    // group code.
    CInsert point(db,
                  "insert into TB4009_DIGPOINT (F4009_POINTCODE,F4009_POINTDESC,F4009_AOJ,F1010_APPSYSID,"
                  "F4004_MEASTYPEID,F4009_POINTNO1,F1002_BAYAREANO,F1001_GROUPCODE) values (?,?,?,?,?,?,?,?)");
    for (const DemoPoint& p : m.points) {
        point.Row({p.code, Gbk(db, p.desc), p.aoj, p.appSysId, p.measTypeId, p.pointNo1, p.bayAreaNo,
                   p.groupCode});
    }

    CInsert device(db, "insert into TB2023_CCTVDEV (F2023_DEVNO,F2023_TYPE,F4009_POINTCODE) values (?,?,?)");
    for (const DemoDevice& d : m.devices) device.Row({d.devNo, d.type, d.pointCode});
}

void InsertDeskRows(CDatabase& db, const DemoModel& m) {
    CInsert layout(db,
                   "insert into TB5012_CCTVMONITORINFO (F5012_NO,F5012_SCREENCOUNT,"
                   "F5012_SCR1GROUPCODE,F5012_SCR1CAMERACODE,F5012_SCR2GROUPCODE,F5012_SCR2CAMERACODE,"
                   "F5012_SCR3GROUPCODE,F5012_SCR3CAMERACODE,F5012_SCR4GROUPCODE,F5012_SCR4CAMERACODE,"
                   "F5012_SCR5GROUPCODE,F5012_SCR5CAMERACODE,F5012_SCR6GROUPCODE,F5012_SCR6CAMERACODE,"
                   "F5012_SCR7GROUPCODE,F5012_SCR7CAMERACODE,F5012_SCR8GROUPCODE,F5012_SCR8CAMERACODE) "
                   "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    for (const DemoLayout& l : m.layouts) {
        layout.Row({l.no, l.screenCount, l.group[0], l.camera[0], l.group[1], l.camera[1], l.group[2], l.camera[2],
                    l.group[3], l.camera[3], l.group[4], l.camera[4], l.group[5], l.camera[5], l.group[6],
                    l.camera[6], l.group[7], l.camera[7]});
    }

    CInsert current(db, "insert into TB5016_CCTVCURINFO (F0101_PTZPLEVEL,F5012_NO) values (?,?)");
    for (const DemoCurrentLayout& c : m.currentLayouts) current.Row({c.ptzLevel, c.layoutNo});

    CInsert mode(db, "insert into TB5014_CCTVDISPLAYMODE (F0101_PTZPLEVEL,F5012_NO,F5014_DESC) values (?,?,?)");
    for (const DemoDisplayMode& d : m.displayModes) mode.Row({d.ptzLevel, d.layoutNo, Gbk(db, d.desc)});

    // Names three columns; any other column of the table takes its default.
    CInsert favorite(db, "insert into TB5015_CCTVFAV (F4009_POINTCODE,F5015_DESC,F0101_PTZPLEVEL) values (?,?,?)");
    for (const DemoFavorite& f : m.favorites) favorite.Row({f.pointCode, Gbk(db, f.desc), f.ptzLevel});
}

void RemoveDatabaseFiles(const std::string& path) {
    // The side files go with the main one, or SQLite could take a leftover journal or log as
    // belonging to the new database.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

}  // namespace

bool WriteDemoDatabase(const std::string& dbPath, const std::string& schemaSql, const DemoModel& model,
                       std::string* error) {
    RemoveDatabaseFiles(dbPath);
    CDatabase db(dbPath);
    // The schema runs before the transaction starts, so a later failure undoes the rows but leaves
    // the tables in the file.
    db.Exec(schemaSql);
    db.Exec("begin");
    InsertModelRows(db, model);
    InsertDeskRows(db, model);
    if (db.ok()) db.Exec("commit");
    // Also catches a failed commit. On this path the open transaction is rolled back when db is
    // closed on return.
    if (!db.ok()) {
        *error = db.error();
        return false;
    }
    return true;
}
