// A PostgreSQL model database of its own for one test, on the server that
// ZEVRA_PG_CONNINFO names: zevra_test_<pid>_s<n>, loaded from
// db/schema_postgresql.sql and dropped again when the object goes.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "tests/support/Fixture.h"

namespace zevra_test {

// Why a test that pauses, stops or restarts the server skips: "" when
// ZEVRA_PG_CONNINFO names a server of scripts/pg-test-server.sh (a socket
// folder /tmp/zevra-pg.*), the same reason as every PostgreSQL test's when
// it is not set.
inline std::string OwnPgServerSkipReason() {
    const char* shared = std::getenv("ZEVRA_PG_CONNINFO");
    if (shared == nullptr || *shared == '\0') return "ZEVRA_PG_CONNINFO is not set: no PostgreSQL server";
    if (std::strncmp(shared, "host=/tmp/zevra-pg.", 19) != 0)
        return "ZEVRA_PG_CONNINFO names no server of scripts/pg-test-server.sh";
    return "";
}

// The keyword form of a libpq connection string with some settings replaced
// or added (every value quoted). Built with libpq only.
std::string ConninfoWith(const std::string& base, const std::map<std::string, std::string>& changes);

class PgTestDatabase {
public:
    PgTestDatabase();
    ~PgTestDatabase();
    PgTestDatabase(const PgTestDatabase&) = delete;
    PgTestDatabase& operator=(const PgTestDatabase&) = delete;

    // Empty when the database is ready, else why there is none (no server
    // named, server unreachable, built without libpq): the test skips.
    const std::string& SkipReason() const { return m_skipReason; }
    // Points root's cfg/qxdb.ini at the database through the postgresql
    // backend and drops the process's open connection.
    void UseFrom(const TempQxRoot& root) const;
    // The same through a login role of its own that has only the grants
    // given (statements with ROLE standing for the role's name).
    void UseRoleFrom(const TempQxRoot& root, const std::string& grants);
    // Runs statements on the database (several allowed, search path qxmodel;
    // fails the test on error) and gives the rows of the last one as text,
    // NULL as "NULL".
    Rows Query(const std::string& sql) const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    std::string m_skipReason;
};

}  // namespace zevra_test
