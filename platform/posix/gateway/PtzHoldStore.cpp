// Where the PTZ holds are kept: the model's table TB5017_CCTVPTZHOLD, on the
// database's own clock so that hosts whose clocks differ agree on when a
// hold ends, or a map of this process on its real-time clock. A write names
// the row as it was read, so that of two desks writing at once one wins and
// the other reads again.
#include <time.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/QxDbOption.h"
#include "platform/posix/gateway/PtzHold.h"

namespace {

// CctvHoldTableMissing searches error texts for this name in lower case and without its schema, so
// a renamed table has to be renamed there too.
const char kTable[] = "QXMODEL.TB5017_CCTVPTZHOLD";
// The order is a contract: Write lists its INSERT values in it and RowAt reads by position, one
// further on because the clock comes first. Prefixed splits the text at comma and blank, so the
// separators must stay exactly so.
const char kColumns[] =
    "F5017_CAMERA, F5017_HOLDER, F5017_DESK, F5017_LEVEL, F5017_RANK, F5017_MOVETYPE, F5017_EXPIRES, "
    "F5017_PREVHOLDER";
const int kSelectOption = 101;

// A SQL text literal: quotes doubled; bytes pass as they are (GBK names).
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // The statement is handed on as a C string, so a NUL would end it inside the literal. The
        // text is cut there instead and the closing quote still follows.
        if (c == '\0') break;
        out += c;
        // The quote already copied gets a second one: O'Neil becomes 'O''Neil'.
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Milliseconds since 1970 need 64 bits, hence strtoll; text that does not start with a number
// gives 0.
long long TextToMs(const char* text) { return std::strtoll(text, nullptr, 10); }

long long RealTimeMs() {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Holds no lock and no rows. Each call opens its own CQX_DBOption, and races between desks are
// settled inside the single statement that Write sends, so its conditions must not be split off
// into a query of their own.
class CModelHoldStore : public IPtzHoldStore {
public:
    // The expression is chosen once and then put into each query, so the database works out the
    // time itself. A backend other than "postgresql" gets the julianday form, in which 2440587.5
    // is the Julian day of 1970-01-01 and 86400000 the milliseconds of a day.
    CModelHoldStore() {
        // the database's clock in ms since 1970
        m_now = QX_DbLocation().backend == "postgresql"
                    ? "CAST(EXTRACT(EPOCH FROM clock_timestamp()) * 1000 AS BIGINT)"
                    : "CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)";
    }

    // One row whether the camera has one or not, so that the clock comes
    // with it.
    bool Read(const std::string& camera, CctvPtzHoldRow* row, bool* found, long long* nowMs,
              std::string* error) override {
        CQX_DBOption db;
        // The camera is filtered inside the joined subquery. A WHERE on the outer query would drop
        // the one row when the camera has no hold, and the clock with it.
        const std::string sql = "SELECT " + m_now + ", " + Prefixed("h.") +
                                " FROM (SELECT 1 AS one) o LEFT JOIN (SELECT * FROM " + kTable +
                                " WHERE F5017_CAMERA = " + Quoted(camera) + ") h ON 1 = 1";
        if (db.BeginSelectRcdSet(sql.c_str(), kSelectOption) != 1 || db.GetRcdCount() < 1) {
            *error = db.GetErrorText();
            if (error->empty()) *error = "the hold query gave no row";
            return false;
        }
        *nowMs = TextToMs(db.GetColVal(0, 0, nullptr));
        *found = db.GetColVal(0, 2, nullptr)[0] != '\0';
        // Column 2 is the holder; the join leaves it NULL for a camera without a row, which counts
        // as not found. *row then keeps what the caller had in it.
        if (*found) *row = RowAt(db, 0);
        db.EndSelectRcdSet();
        return true;
    }

    int Write(const CctvPtzHoldRow& row, const CctvPtzHoldRow* expected, std::string* error) override {
        const std::string until = std::to_string(row.untilMs);
        std::string sql;
        // No expected row means the caller saw none. If another desk has inserted one since, ON
        // CONFLICT turns the statement into one that changes nothing instead of an error; it needs
        // F5017_CAMERA to be unique.
        if (expected == nullptr) {
            sql = std::string("INSERT INTO ") + kTable + " (" + kColumns + ") VALUES (" + Quoted(row.camera) + ", " +
                  Quoted(row.holder) + ", " + Quoted(row.desk) + ", " + std::to_string(row.level) + ", " +
                  std::to_string(row.rank) + ", " + std::to_string(row.moveType) + ", " + until + ", " +
                  Quoted(row.previous) + ") ON CONFLICT (F5017_CAMERA) DO NOTHING";
        } else {
            // Holder and expiry together stand for the row as read. If two desks both read expiry
            // 5000 and the first moves it to 35000, the second still asks for 5000 and matches no
            // row.
            sql = std::string("UPDATE ") + kTable + " SET F5017_HOLDER = " + Quoted(row.holder) +
                  ", F5017_DESK = " + Quoted(row.desk) + ", F5017_LEVEL = " + std::to_string(row.level) +
                  ", F5017_RANK = " + std::to_string(row.rank) + ", F5017_MOVETYPE = " + std::to_string(row.moveType) +
                  ", F5017_EXPIRES = " + until + ", F5017_PREVHOLDER = " + Quoted(row.previous) +
                  " WHERE F5017_CAMERA = " + Quoted(row.camera) + " AND F5017_HOLDER = " + Quoted(expected->holder) +
                  " AND F5017_EXPIRES = " + std::to_string(expected->untilMs);
        }
        return Execute(sql, error);
    }

    int Release(const std::string& camera, const std::string& holder, std::string* error) override {
        // The holder is part of the condition in both cases, so a desk whose hold was taken over
        // cannot delete the new holder's row. An empty camera releases all holds of that holder.
        std::string sql = std::string("DELETE FROM ") + kTable + " WHERE F5017_HOLDER = " + Quoted(holder);
        if (!camera.empty()) sql += " AND F5017_CAMERA = " + Quoted(camera);
        return Execute(sql, error);
    }

    bool List(std::vector<CctvPtzHoldRow>* rows, long long* nowMs, std::string* error) override {
        // Expired rows are left out here but stay in the table; Read still returns them, with the
        // clock to judge them by.
        return Select(" WHERE F5017_EXPIRES > " + m_now + " ORDER BY F5017_CAMERA", rows, nowMs, error);
    }

private:
    bool Select(const std::string& where, std::vector<CctvPtzHoldRow>* rows, long long* nowMs, std::string* error) {
        CQX_DBOption db;
        const std::string sql = "SELECT " + m_now + ", " + kColumns + " FROM " + kTable + where;
        if (db.BeginSelectRcdSet(sql.c_str(), kSelectOption) != 1) {
            *error = db.GetErrorText();
            return false;
        }
        rows->clear();
        *nowMs = RealTimeMs();
        // Without rows there is no clock column to read, so *nowMs keeps this host's time;
        // otherwise the database's time replaces it.
        for (int r = 0; r < db.GetRcdCount(); ++r) {
            *nowMs = TextToMs(db.GetColVal(r, 0, nullptr));
            rows->push_back(RowAt(db, r));
        }
        db.EndSelectRcdSet();
        return true;
    }

    // The row's columns after the clock.
    static CctvPtzHoldRow RowAt(CQX_DBOption& db, int r) {
        CctvPtzHoldRow row;
        row.camera = db.GetColVal(r, 1, nullptr);
        row.holder = db.GetColVal(r, 2, nullptr);
        row.desk = db.GetColVal(r, 3, nullptr);
        row.level = db.GetIntVal(r, 4);
        row.rank = db.GetIntVal(r, 5);
        row.moveType = db.GetIntVal(r, 6);
        row.untilMs = TextToMs(db.GetColVal(r, 7, nullptr));
        row.previous = db.GetColVal(r, 8, nullptr);
        return row;
    }

    // The columns, each after prefix.
    static std::string Prefixed(const std::string& prefix) {
        std::string out;
        std::string columns = kColumns;
        size_t start = 0;
        while (start < columns.size()) {
            size_t comma = columns.find(", ", start);
            // The last column has no comma after it: its end is the end of the text, and start
            // then passes the size and ends the loop.
            if (comma == std::string::npos) comma = columns.size();
            out += (out.empty() ? "" : ", ") + prefix + columns.substr(start, comma - start);
            start = comma + 2;
        }
        return out;
    }

    int Execute(const std::string& sql, std::string* error) {
        CQX_DBOption db;
        int result = db.ExecuteCmd(sql.c_str(), 0, nullptr);
        // Zero is not a failure and leaves *error alone; Write can end so when its condition met
        // no row.
        if (result < 0) *error = db.GetErrorText();
        return result;
    }

    // SQL text, not a time.
    std::string m_now;
};

// The holds of this process: one map for every gateway of it.
struct LocalHolds {
    std::mutex lock;
    std::map<std::string, CctvPtzHoldRow> rows;
};

LocalHolds& TheLocalHolds() {
    // Never deleted, so a gateway still running while the process ends its static objects finds
    // the map and its lock intact.
    static LocalHolds* holds = new LocalHolds();  // outlives every gateway
    return *holds;
}

// Has no state of its own: all instances work on the one map. Each method keeps the lock from
// start to end, which makes the comparison and the store in Write a single step. The error
// argument stays unused, as nothing here reports a failure.
class CLocalHoldStore : public IPtzHoldStore {
public:
    bool Read(const std::string& camera, CctvPtzHoldRow* row, bool* found, long long* nowMs,
              std::string*) override {
        LocalHolds& h = TheLocalHolds();
        std::lock_guard<std::mutex> hold(h.lock);
        *nowMs = RealTimeMs();
        auto it = h.rows.find(camera);
        *found = it != h.rows.end();
        if (*found) *row = it->second;
        return true;
    }

    int Write(const CctvPtzHoldRow& row, const CctvPtzHoldRow* expected, std::string*) override {
        LocalHolds& h = TheLocalHolds();
        std::lock_guard<std::mutex> hold(h.lock);
        auto it = h.rows.find(row.camera);
        // Refuses both mismatches: a row has appeared where none was expected, or the expected row
        // is gone. After this a non-null expected implies a valid iterator, which the next test
        // relies on.
        if ((expected == nullptr) != (it == h.rows.end())) return 0;
        if (expected != nullptr && (it->second.holder != expected->holder || it->second.untilMs != expected->untilMs))
            return 0;
        h.rows[row.camera] = row;
        return 1;
    }

    int Release(const std::string& camera, const std::string& holder, std::string*) override {
        LocalHolds& h = TheLocalHolds();
        std::lock_guard<std::mutex> hold(h.lock);
        int released = 0;
        for (auto it = h.rows.begin(); it != h.rows.end();) {
            if (it->second.holder == holder && (camera.empty() || it->first == camera)) {
                it = h.rows.erase(it);
                // Says that something was released, not how many.
                released = 1;
            } else {
                ++it;
            }
        }
        return released;
    }

    bool List(std::vector<CctvPtzHoldRow>* rows, long long* nowMs, std::string*) override {
        LocalHolds& h = TheLocalHolds();
        std::lock_guard<std::mutex> hold(h.lock);
        *nowMs = RealTimeMs();
        rows->clear();
        // The map is sorted by camera, which gives the same order as the ORDER BY of the model's
        // store; a hold that ends exactly now is left out in both.
        for (const auto& r : h.rows)
            if (r.second.untilMs > *nowMs) rows->push_back(r.second);
        return true;
    }
};

}  // namespace

std::unique_ptr<IPtzHoldStore> CctvModelHoldStore() { return std::make_unique<CModelHoldStore>(); }

std::unique_ptr<IPtzHoldStore> CctvLocalHoldStore() { return std::make_unique<CLocalHoldStore>(); }

// The table's name must appear along with the wording, so that another missing object does not
// count. "no such table" is SQLite's phrase and "does not exist" PostgreSQL's; lower case is
// needed because PostgreSQL folds unquoted names.
bool CctvHoldTableMissing(const std::string& error) {
    std::string text = error;
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text.find("tb5017_cctvptzhold") != std::string::npos &&
           (text.find("no such table") != std::string::npos || text.find("does not exist") != std::string::npos);
}
