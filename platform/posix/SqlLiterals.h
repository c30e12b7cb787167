// The literals of a statement as bound parameters: quoted texts, integers and
// NULL in the places where a value stands are replaced by placeholders, so
// one prepared statement serves the same text with other values. Everything
// that shapes the statement (identifiers, comments, select lists, a join's
// ON condition, ORDER BY, GROUP BY, LIMIT and OFFSET, type arguments) stays
// in its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SqlParameter {
    enum Kind : char { kText = 't', kInteger = 'i', kNull = 'n' };
    Kind kind;
    std::string text;   // a text's bytes, quotes undoubled; an integer's decimal
    int64_t integer;    // an integer's value
};

enum class SqlPlaceholders {
    kQuestion,  // ? (SQLite)
    kDollar,    // $1, $2, ... (PostgreSQL)
};

struct SqlBindOptions {
    SqlPlaceholders placeholders = SqlPlaceholders::kQuestion;
    size_t maxParameters = 999;
    // False where a backslash inside a quoted text is an escape (PostgreSQL
    // without standard_conforming_strings): such texts stay in the text.
    bool plainBackslash = true;
};

struct SqlBinding {
    std::string text;  // the statement with placeholders
    std::vector<SqlParameter> parameters;
    // The text and the kinds of its parameters (integers as int4 or int8 by
    // value), which together name one prepared statement.
    std::string key;
};

// Fills *out for a SELECT, INSERT, UPDATE, DELETE or WITH statement that has
// at least one literal to bind (literals beyond maxParameters stay in the
// text); false, leaving the statement as it is, for any other statement, one
// with none, one that already names parameters (?, $, :, @) or quotes
// identifiers in brackets or backquotes, and one with a text that never ends.
bool QX_BindSqlLiterals(const std::string& sql, const SqlBindOptions& options, SqlBinding* out);
