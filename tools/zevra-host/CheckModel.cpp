// The model database: reachable, every table and column of the model schema
// present, and what the module loads from it, with the reasons rows are left
// out.
#include <string>
#include <vector>

#include "platform/QxDbOption.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tools/zevra-host/InstallCheck.h"
#include "tools/zevra-host/ModelSchema.h"

namespace {

// Compares the model database with the schema and with what the plug-in holds after loading.
// CheckModelDatabase tries the connection and then each schema table, and its result says whether
// all of them passed. CheckModelContents sets the plug-in's row counts against counts taken
// straight from the tables, and explains the difference. Every question goes through Query, which
// sends one select and keeps no result set open. The groups have to be loaded before the cameras
// are counted, since the cameras are fetched group by group.
const int kSelectOption = 101;

std::string Table(const std::string& name) { return "QXMODEL.dbo." + name; }

// Runs a query; false with *error set when it fails.
bool Query(const std::string& sql, std::string* error, int* firstNumber = nullptr) {
    CQX_DBOption db;
    if (db.BeginSelectRcdSet(sql.c_str(), kSelectOption) != 1) {
        // the cause, not when the connection tries again
        *error = QX_DbFailureCause(db.GetErrorText());
        return false;
    }
    // Takes the first column of the first row, or 0 when there is no row; on a failed query the
    // caller's number stays as it was.
    if (firstNumber != nullptr) *firstNumber = db.GetRcdCount() > 0 ? db.GetIntVal(0, 0) : 0;
    db.EndSelectRcdSet();
    return true;
}

// count(*) of a table with a filter; -1 when the query fails.
int Count(const std::string& table, const std::string& filter = "") {
    std::string error;
    int count = 0;
    // The filter is appended as it stands, so it must begin with a blank and the word where.
    if (!Query("select count(*) from " + Table(table) + filter, &error, &count)) return -1;
    return count;
}

// {"A", "B"} gives "A, B", which serves both as a select list and as text in a message; an empty
// list gives "".
std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
    return text;
}

// Asks for all columns at once with a condition no row meets, so the database checks the names
// without sending data. Only if that fails does count(*) tell an unreadable table from one that
// lacks columns, and then each column is tried alone. A sound table thus costs two queries; one
// with 12 columns, one of them missing, costs 14.
void CheckTable(CCheckReport& report, const std::string& database, const SchemaTable& table) {
    std::string error;
    if (Query("select " + Joined(table.columns) + " from " + Table(table.name) + " where 1 = 0", &error)) {
        report.Ok("table " + table.name,
                  std::to_string(table.columns.size()) + " columns, " + std::to_string(Count(table.name)) + " rows",
                  database);
        return;
    }
    if (!Query("select count(*) from " + Table(table.name), &error)) {
        // a model older than the PTZ hold: the desks work, each host decides alone
        if (table.name == "TB5017_CCTVPTZHOLD") {
            report.Warn("table " + table.name,
                        "missing (an older model): each host decides alone which desk moves a camera; run the "
                        "schema file again to add it",
                        database);
            return;
        }
        report.Fail("table " + table.name, "cannot be read: " + error, database);
        return;
    }
    std::vector<std::string> missing;
    for (const std::string& column : table.columns) {
        std::string ignored;
        // Uses a string of its own, so that error keeps the cause from the query for all columns;
        // the count(*) that succeeded left it untouched too.
        if (!Query("select " + column + " from " + Table(table.name) + " where 1 = 0", &ignored))
            missing.push_back(column);
    }
    report.Fail("table " + table.name, "lacks column(s) " + Joined(missing) + ": " + error, database);
}

// " (of N rows: a reason, another)" for the rows left out, "" when none are.
std::string LeftOut(int total, const std::vector<std::pair<int, std::string>>& reasons) {
    // With 10 rows, 3 under the first reason and 0 under the second, the text is " of 10 rows;
    // left out: 3 " and the first reason. Counts of 0 or less are passed over, and if no reason
    // remains the text says that every row was taken.
    std::string text;
    for (const auto& r : reasons) {
        if (r.first <= 0) continue;
        text += (text.empty() ? "" : ", ") + std::to_string(r.first) + " " + r.second;
    }
    if (text.empty()) return " (every one of the " + std::to_string(total) + " rows)";
    return " of " + std::to_string(total) + " rows; left out: " + text;
}

// Reads the station table as the plug-in already holds it, so the stations must be loaded before
// this call. With 20 rows, 8 of them stations and 6 loaded, it reports 12 as not stations and 2 as
// beyond the first six. The filter here has to match the one the plug-in loads by, or the reasons
// no longer fit.
void CheckStations(CCheckReport& report, const CCctvPlugIn& plugin) {
    const int loaded = plugin.stationTable().count;
    const int total = Count("TB1002_BAYAREA");
    const int ofKind = Count("TB1002_BAYAREA", " where F1002_BAYAREA = 5");
    std::string text = std::to_string(loaded) + " loaded" +
                       LeftOut(total, {{total - ofKind, "not stations (F1002_BAYAREA is not 5)"},
                                       {ofKind - loaded, "beyond the first six by F1002_ASSIGNMENT"}});
    report.Add(loaded > 0 ? CheckStatus::Ok : CheckStatus::Warn, "stations", text, "TB1002_BAYAREA");
}

// Loads the groups as the panel does; false when there are none.
bool CheckGroups(CCheckReport& report, CCctvPlugIn& plugin) {
    plugin.getGroupInfo();
    const int loaded = plugin.groupTable().count;
    const int total = Count("TB1001_GROUP");
    const int ofType = Count("TB1001_GROUP", " where F1005_DEVTYPEID=200 or F1005_DEVTYPEID=201");
    std::string text = std::to_string(loaded) + " loaded" +
                       LeftOut(total, {{total - ofType, "of another device type (F1005_DEVTYPEID is not 200 or 201)"},
                                       {ofType - loaded, "beyond the table's " + std::to_string(kMaxGroups)}});
    // Without a group this is a failure, while missing stations or cameras only warn; the caller
    // stops here too, as the cameras are reached through the groups.
    if (loaded > 0) {
        report.Ok("camera groups", text, "TB1001_GROUP");
        return true;
    }
    report.Fail("camera groups", text + ": the panel has no camera to show", "TB1001_GROUP");
    return false;
}

void CheckCameras(CCheckReport& report, CCctvPlugIn& plugin) {
    const GroupTable& groups = plugin.groupTable();
    int loaded = 0;
    // Bounded by the table's size as well as its count, so a count that is too large cannot lead
    // past the array.
    for (int i = 0; i < groups.count && i < kMaxGroups; ++i) {
        CameraPointInfo* cameras = nullptr;
        int count = 0;
        // The plug-in hands over an array that this loop must free. The pointer starts as null in
        // each round, so delete[] does nothing when a group brought no array.
        if (plugin.getGroupCameras(&cameras, &count, groups.items[i].code) == 1) loaded += count;
        delete[] cameras;
    }
    const int total = Count("TB4009_DIGPOINT");
    const int cameraPoints = Count("TB4009_DIGPOINT", " where F1010_APPSYSID=10");
    std::string text = std::to_string(loaded) + " in " + std::to_string(groups.count) + " groups" +
                       LeftOut(total, {{total - cameraPoints, "not cameras (F1010_APPSYSID is not 10)"},
                                       {cameraPoints - loaded, "in no group the panel shows"}});
    report.Add(loaded > 0 ? CheckStatus::Ok : CheckStatus::Warn, "cameras", text, "TB4009_DIGPOINT");
}

void CheckDeskDevices(CCheckReport& report, const CCctvPlugIn& plugin) {
    const DispatcherTable& desks = plugin.dispatcherTable();
    for (int s = 0; s < desks.count && s < kMaxDesks; ++s) {
        const DispatcherInfo& desk = desks.items[s];
        // Only desks with an empty device number get a line; a desk that has one passes silently.
        if (desk.devNo[0] != '\0') continue;
        report.Warn("desk " + std::to_string(s),
                    std::string("monitor code '") + desk.code + "' has no device number (type 1)", "TB2023_CCTVDEV");
    }
}

}  // namespace

bool CheckModelDatabase(CCheckReport& report) {
    const std::string database = QX_DatabaseName();
    std::string error;
    // Needs no table, so a failure here concerns the connection or the server; the tables are then
    // not tried, which spares one failure for each of them.
    if (!Query("select 1", &error)) {
        report.Fail("model database", "cannot be used: " + error, database);
        return false;
    }
    report.Ok("model database", "reachable", database);
    bool complete = true;
    for (const SchemaTable& table : ModelSchemaTables()) {
        // CheckTable returns nothing, so a change in the failure count shows that this table
        // failed. The loop goes on, so one run names all the tables at fault.
        int failuresBefore = report.failures();
        CheckTable(report, database, table);
        if (report.failures() != failuresBefore) complete = false;
    }
    return complete;
}

// The order matters: CheckGroups fills the group table that CheckCameras walks, and when it finds
// no group the cameras and desks are not checked.
void CheckModelContents(CCheckReport& report, CCctvPlugIn& plugin) {
    CheckStations(report, plugin);
    if (!CheckGroups(report, plugin)) return;
    CheckCameras(report, plugin);
    CheckDeskDevices(report, plugin);
}
