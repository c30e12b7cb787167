// Loads a model built as a SQLite file into a PostgreSQL database: schema
// qxmodel is dropped and created afresh from the schema text, every table's
// rows are copied over in one transaction, and the row-number sequences are
// moved past the copied numbers.
#pragma once

#include <string>

// False with *error (never showing a password of conninfo) when it fails;
// the database is then left as it was.
bool CopyModelToPostgres(const std::string& sqlitePath, const std::string& conninfo,
                         const std::string& schemaSql, std::string* error);

// Loads the SQLite model at sqlitePath into the database, removes the file
// and writes <root>/cfg/qxdb.ini for the postgresql backend with that
// conninfo, readable by its owner only (it may hold a password).
bool MoveModelToPostgres(const std::string& sqlitePath, const std::string& conninfo, const std::string& root,
                         std::string* error);
