// Creating, loading, querying and dropping a test's own PostgreSQL database
// over libpq; without libpq every test that asks for one skips.
#include "tests/support/PgTestDatabase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/QxDbOption.h"
#include "tests/support/PgServer.h"

#ifdef ZEVRA_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace zevra_test {

#ifdef ZEVRA_HAVE_LIBPQ

namespace {

// Gives a test its own PostgreSQL database over libpq. The constructor connects to the server in
// ZEVRA_PG_CONNINFO as admin, creates the database, then opens a second connection to it for the
// schema and for Query; a failure on the way leaves a skip reason. UseFrom and UseRoleFrom write
// cfg/qxdb.ini to point at that database and then reset the current connection. The destructor
// drops what was made. Without libpq the methods are stubs.
void Quiet(void*, const char*) {}

PGconn* Open(const std::string& conninfo) {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    if (conn != nullptr) PQsetNoticeProcessor(conn, Quiet, nullptr);
    return conn;
}

// Runs the statements; fails the test and gives false on error.
bool Run(PGconn* conn, const std::string& sql, Rows* rows) {
    // PQexec takes several statements in one string, stops at the first error and returns only the
    // last result, so one status check covers a whole schema.
    PGresult* result = PQexec(conn, sql.c_str());
    ExecStatusType status = PQresultStatus(result);
    bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok) ADD_FAILURE() << "SQL failed: " << PQerrorMessage(conn) << "\n" << sql.substr(0, 200);
    if (ok && rows != nullptr) {
        for (int r = 0; r < PQntuples(result); ++r) {
            rows->emplace_back();
            for (int c = 0; c < PQnfields(result); ++c)
                rows->back().push_back(PQgetisnull(result, r, c) ? "NULL" : PQgetvalue(result, r, c));
        }
    }
    PQclear(result);
    return ok;
}

}  // namespace

// Lays changes over the parsed base and writes the result in key order: dbname=x over "host=h
// dbname=y" gives "dbname='x' host='h'".
std::string ConninfoWith(const std::string& base, const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> settings;
    PQconninfoOption* options = PQconninfoParse(base.c_str(), nullptr);
    for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
        // The parser lists every option libpq knows, with a null value for those that base does
        // not set.
        if (o->val != nullptr && *o->val != '\0') settings[o->keyword] = o->val;
    }
    PQconninfoFree(options);
    for (const auto& change : changes) settings[change.first] = change.second;
    std::string out;
    for (const auto& s : settings) {
        out += (out.empty() ? "" : " ") + s.first + "='";
        for (char c : s.second) {
            // Inside the quotes a bare quote would end the value, so a'b is written as a\'b.
            if (c == '\'' || c == '\\') out += '\\';
            out += c;
        }
        out += "'";
    }
    return out;
}

struct PgTestDatabase::Impl {
    PGconn* admin = nullptr;
    PGconn* model = nullptr;
    std::string name;
    std::string conninfo;
    std::string role;
};

PgTestDatabase::PgTestDatabase() : m_impl(new Impl) {
    const char* env = std::getenv("ZEVRA_PG_CONNINFO");
    if (env == nullptr || *env == '\0') {
        m_skipReason = "ZEVRA_PG_CONNINFO is not set: no PostgreSQL server";
        return;
    }
    m_impl->admin = Open(env);
    if (PQstatus(m_impl->admin) != CONNECTION_OK) {
        m_skipReason = std::string("PostgreSQL server not reachable: ") + PQerrorMessage(m_impl->admin);
        return;
    }
    static int counter = 0;
    // The process id separates parallel test processes and the counter separates objects within
    // one: process 4711 makes zevra_test_4711_s1, then zevra_test_4711_s2.
    m_impl->name = "zevra_test_" + std::to_string(::getpid()) + "_s" + std::to_string(++counter);
    Run(m_impl->admin, "DROP DATABASE IF EXISTS " + m_impl->name + " WITH (FORCE)", nullptr);
    // Kept apart from the DROP, because PQexec wraps several statements in one transaction and
    // CREATE DATABASE refuses to run in one. template0 allows an encoding that differs from the
    // template's.
    if (!Run(m_impl->admin, "CREATE DATABASE " + m_impl->name + " ENCODING 'UTF8' TEMPLATE template0", nullptr)) {
        m_skipReason = "cannot create the test database";
        // An empty name tells the destructor that there is no database to drop.
        m_impl->name.clear();
        return;
    }
    m_impl->conninfo = ConninfoWith(env, {{"dbname", m_impl->name}});
    m_impl->model = Open(m_impl->conninfo);
    PQsetClientEncoding(m_impl->model, "UTF8");
    if (!Run(m_impl->model, PostgresSchemaText() + "\nSET search_path TO qxmodel;", nullptr)) {
        m_skipReason = "cannot load the model schema";
    }
}

PgTestDatabase::~PgTestDatabase() {
    QX_ResetDbConnection();
    if (m_impl->model != nullptr) PQfinish(m_impl->model);
    // Goes over the admin connection, since a session cannot drop the database it is connected to.
    // The role comes second, because privileges it still holds in the database would make DROP
    // ROLE fail.
    if (!m_impl->name.empty()) Run(m_impl->admin, "DROP DATABASE IF EXISTS " + m_impl->name + " WITH (FORCE)", nullptr);
    if (!m_impl->role.empty()) Run(m_impl->admin, "DROP ROLE IF EXISTS " + m_impl->role, nullptr);
    if (m_impl->admin != nullptr) PQfinish(m_impl->admin);
}

void PgTestDatabase::UseFrom(const TempQxRoot& root) const {
    root.WriteFile("cfg/qxdb.ini", "[database]\nbackend = postgresql\nconninfo = " + m_impl->conninfo + "\n");
    QX_ResetDbConnection();
}

void PgTestDatabase::UseRoleFrom(const TempQxRoot& root, const std::string& grants) {
    m_impl->role = m_impl->name + "_role";
    Run(m_impl->admin, "DROP ROLE IF EXISTS " + m_impl->role, nullptr);
    const std::string password = "pw" + std::to_string(::getpid());
    Run(m_impl->admin, "CREATE ROLE " + m_impl->role + " LOGIN PASSWORD '" + password + "'", nullptr);
    std::string sql = grants;
    // Puts the role's name in place of each ROLE, so "TO ROLE" becomes "TO
    // zevra_test_4711_s1_role". The search restarts from the front each time and ends because the
    // name holds "role" only in lower case.
    for (size_t at; (at = sql.find("ROLE")) != std::string::npos;) sql.replace(at, 4, m_impl->role);
    Run(m_impl->model, sql, nullptr);
    // libpq takes the last value of a repeated keyword, so this user and password override those
    // in conninfo.
    root.WriteFile("cfg/qxdb.ini", "[database]\nbackend = postgresql\nconninfo = " + m_impl->conninfo +
                                       " user=" + m_impl->role + " password=" + password + "\n");
    QX_ResetDbConnection();
}

Rows PgTestDatabase::Query(const std::string& sql) const {
    Rows rows;
    Run(m_impl->model, sql, &rows);
    return rows;
}

#else  // built without libpq

struct PgTestDatabase::Impl {};

PgTestDatabase::PgTestDatabase() : m_impl(new Impl), m_skipReason("built without libpq: no postgresql backend") {}
PgTestDatabase::~PgTestDatabase() = default;
void PgTestDatabase::UseFrom(const TempQxRoot&) const {}
void PgTestDatabase::UseRoleFrom(const TempQxRoot&, const std::string&) {}
Rows PgTestDatabase::Query(const std::string&) const { return Rows(); }

#endif

}  // namespace zevra_test
