// Binding a statement's literals: one pass over the text that copies what
// shapes the statement and turns each literal in a value's place into a
// placeholder and a parameter. Where a literal's place is in doubt it stays in
// the text: the statement then runs as it would have, only not shared.
#include "platform/posix/SqlLiterals.h"

#include <cstring>
#include <initializer_list>

#include "platform/posix/TextScan.h"

namespace {

bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A word in lower case when it may be a keyword, held without an allocation;
// longer words (column and table names) read as "".
struct Keyword {
    static const size_t kLongest = 9;
    char text[kLongest + 1] = "";
    bool operator==(const char* word) const { return std::strcmp(text, word) == 0; }
    bool empty() const { return text[0] == '\0'; }
    void clear() { text[0] = '\0'; }
};

Keyword LowerWord(const std::string& sql, size_t pos, size_t end) {
    Keyword word;
    if (end - pos > Keyword::kLongest) return word;
    for (size_t i = pos; i < end; ++i) {
        const char c = sql[i];
        word.text[i - pos] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    word.text[end - pos] = '\0';
    return word;
}

bool OneOf(const Keyword& word, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        if (word == w) return true;
    }
    return false;
}

// The statement kinds whose literals are bound; the others (PRAGMA, DDL,
// transaction control, SET) take no parameters or constants only.
bool BindsLiterals(const std::string& sql) {
    size_t pos = 0;
    while (pos < sql.size() && (IsAsciiSpace(sql[pos]) || sql[pos] == '(')) ++pos;
    size_t end = pos;
    while (end < sql.size() && IsWordChar(sql[end])) ++end;
    return OneOf(LowerWord(sql, pos, end), {"select", "insert", "update", "delete", "with"});
}

// What came last before the current position, for telling whether a literal
// stands where a value does.
enum class Last { kNone, kOperator, kOpen, kComma, kWord, kOther };

// One parenthesis level: inside a select list, a join's ON condition, after
// ORDER BY, GROUP BY, LIMIT, OFFSET or FETCH, or inside a type's arguments
// ("as numeric(10,2)") nothing is bound; a level opened inside such a place
// inherits it. A join's condition is the same on every run, and a planner
// that sees its value there (d.type=2) can tell how many rows it keeps,
// which a parameter would hide from a plan made once for every value.
struct Level {
    bool selectList = false;
    bool joinCondition = false;
    bool tail = false;
    bool fixed = false;  // type arguments, or inherited
    bool Frozen() const { return selectList || joinCondition || tail || fixed; }
};

class Binder {
public:
    Binder(const std::string& sql, const SqlBindOptions& options, SqlBinding* out)
        : m_sql(sql), m_options(options), m_out(out) {}

    bool Run() {
        m_out->text.clear();
        m_out->parameters.clear();
        m_out->text.reserve(m_sql.size());
        m_levels.assign(1, Level());
        size_t pos = 0;
        while (pos < m_sql.size()) {
            const char c = m_sql[pos];
            const char next = pos + 1 < m_sql.size() ? m_sql[pos + 1] : '\0';
            if (c == '\'') {
                if (!Quoted(&pos)) return false;
            } else if (c == '"') {
                pos = CopyIdentifier(pos);
                m_last = Last::kWord;
                m_lastWord.clear();
            } else if ((c == '-' && next == '-') || (c == '/' && next == '*')) {
                pos = CopyComment(pos);
            } else if (c == '?' || c == '$' || c == ':' || c == '@' || c == '[' || c == '`') {
                return false;  // parameters of its own, or quoting we do not read
            } else if (IsDigit(c) || (c == '-' && IsDigit(next) && ValueHere())) {
                pos = Number(pos);
            } else if (IsWordChar(c)) {
                pos = Word(pos);
            } else if (c == '(') {
                Level inner;
                inner.fixed = m_levels.back().Frozen() || m_typeName;
                m_levels.push_back(inner);
                Put(c, Last::kOpen);
                ++pos;
            } else if (c == ')') {
                if (m_levels.size() > 1) m_levels.pop_back();
                Put(c, Last::kOther);
                ++pos;
            } else if (c == ',') {
                Put(c, Last::kComma);
                ++pos;
            } else if (std::strchr("=<>!+-*/%|", c) != nullptr) {
                Put(c, Last::kOperator);
                ++pos;
            } else if (IsAsciiSpace(c)) {
                m_out->text += c;
                ++pos;
            } else {
                Put(c, Last::kOther);
                ++pos;
            }
        }
        return !m_out->parameters.empty();
    }

private:
    // A value may stand here: after an operator, an opening parenthesis, a
    // comma or a keyword that a value follows, outside the frozen places.
    bool ValueHere() const {
        if (m_levels.back().Frozen()) return false;
        if (m_last == Last::kOperator || m_last == Last::kOpen || m_last == Last::kComma) return true;
        return m_last == Last::kWord &&
               OneOf(m_lastWord, {"and", "or", "not", "like", "glob", "between", "when", "then", "else", "where",
                                  "on", "having"});
    }

    void Put(char c, Last last) {
        m_out->text += c;
        m_last = last;
        m_lastWord.clear();
        m_typeName = false;
    }

    bool AddParameter(SqlParameter parameter) {
        if (m_out->parameters.size() >= m_options.maxParameters) return false;
        m_out->parameters.push_back(std::move(parameter));
        if (m_options.placeholders == SqlPlaceholders::kQuestion) {
            m_out->text += '?';
        } else {
            m_out->text += '$';
            m_out->text += std::to_string(m_out->parameters.size());
        }
        m_last = Last::kOther;
        m_lastWord.clear();
        m_typeName = false;
        return true;
    }

    // A quoted text at *pos: bound when it stands as a value, is not glued to
    // a word or a sign (x'..', E'..', U&'..') nor continued by another quoted
    // text, else copied. False for a text that never ends (the database says
    // what is wrong with it).
    bool Quoted(size_t* pos) {
        const size_t start = *pos;
        std::string value;
        size_t p = start + 1;
        bool closed = false;
        while (p < m_sql.size()) {
            if (m_sql[p] == '\'') {
                if (p + 1 < m_sql.size() && m_sql[p + 1] == '\'') {
                    value += '\'';
                    p += 2;
                    continue;
                }
                ++p;
                closed = true;
                break;
            }
            value += m_sql[p++];
        }
        if (!closed) return false;
        size_t after = p;
        while (after < m_sql.size() && IsAsciiSpace(m_sql[after])) ++after;
        const bool glued = start > 0 && (IsWordChar(m_sql[start - 1]) || m_sql[start - 1] == '&');
        const bool continued = after < m_sql.size() && m_sql[after] == '\'';
        const bool escapes = !m_options.plainBackslash && value.find('\\') != std::string::npos;
        if (ValueHere() && !glued && !continued && !escapes &&
            AddParameter(SqlParameter{SqlParameter::kText, std::move(value), 0})) {
            if (p < m_sql.size() && IsWordChar(m_sql[p])) m_out->text += ' ';  // 'x'and: keep the word apart
            *pos = p;
            return true;
        }
        m_out->text.append(m_sql, start, p - start);
        m_last = Last::kOther;
        m_lastWord.clear();
        m_typeName = false;
        *pos = p;
        return true;
    }

    size_t CopyIdentifier(size_t pos) {
        size_t p = pos + 1;
        while (p < m_sql.size()) {
            if (m_sql[p] == '"') {
                if (p + 1 < m_sql.size() && m_sql[p + 1] == '"') {
                    p += 2;
                    continue;
                }
                ++p;
                break;
            }
            ++p;
        }
        m_out->text.append(m_sql, pos, p - pos);
        m_typeName = false;
        return p;
    }

    size_t CopyComment(size_t pos) {
        size_t end;
        if (m_sql[pos] == '-') {
            end = m_sql.find('\n', pos);
            end = end == std::string::npos ? m_sql.size() : end;
        } else {
            end = m_sql.find("*/", pos + 2);
            end = end == std::string::npos ? m_sql.size() : end + 2;
        }
        m_out->text.append(m_sql, pos, end - pos);
        return end;
    }

    // An integer at pos, with the minus sign of a negative value: bound when
    // it stands as a value, is a whole token (not part of a word, a decimal
    // or an exponent) and fits 64 bits; else copied.
    size_t Number(size_t pos) {
        const bool negative = m_sql[pos] == '-';
        size_t digits = negative ? pos + 1 : pos;
        size_t end = digits;
        while (end < m_sql.size() && IsDigit(m_sql[end])) ++end;
        const bool partOfWord = pos > 0 && (IsWordChar(m_sql[pos - 1]) || m_sql[pos - 1] == '.');
        const bool whole = end == m_sql.size() || (!IsWordChar(m_sql[end]) && m_sql[end] != '.');
        if (!partOfWord && whole && ValueHere()) {
            // magnitude up to 2^63, so the most negative value fits too
            uint64_t magnitude = 0;
            bool fits = true;
            for (size_t p = digits; p < end && fits; ++p) {
                const uint64_t digit = static_cast<uint64_t>(m_sql[p] - '0');
                if (magnitude > (static_cast<uint64_t>(INT64_MAX) + 1 - digit) / 10) fits = false;
                magnitude = magnitude * 10 + digit;
            }
            if (fits && !negative && magnitude > static_cast<uint64_t>(INT64_MAX)) fits = false;
            if (fits) {
                const int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
                if (AddParameter(SqlParameter{SqlParameter::kInteger, std::to_string(value), value})) return end;
            }
        }
        if (negative) {
            Put('-', Last::kOperator);
            return pos + 1;
        }
        m_out->text.append(m_sql, pos, end - pos);
        m_last = Last::kOther;
        m_lastWord.clear();
        m_typeName = false;
        return end;
    }

    size_t Word(size_t pos) {
        size_t end = pos;
        while (end < m_sql.size() && IsWordChar(m_sql[end])) ++end;
        const Keyword word = LowerWord(m_sql, pos, end);
        // names longer than any keyword (most columns and tables) change nothing
        if (!word.empty() && ApplyKeyword(word)) return end;
        m_out->text.append(m_sql, pos, end - pos);
        m_typeName = m_lastWord == "as";
        m_last = Last::kWord;
        m_lastWord = word;
        return end;
    }

    // What a keyword changes of the current level; true when the word was
    // a NULL bound as a parameter (nothing else to do with it).
    bool ApplyKeyword(const Keyword& word) {
        Level& level = m_levels.back();
        if (word == "null" && (m_last == Last::kOperator || m_last == Last::kOpen || m_last == Last::kComma) &&
            !level.Frozen() && AddParameter(SqlParameter{SqlParameter::kNull, std::string(), 0})) {
            return true;
        }
        if (word == "select") level.selectList = true;
        if (word == "from") level.selectList = false;
        if (word == "on") level.joinCondition = true;
        if (OneOf(word, {"where", "join", "left", "right", "inner", "full", "cross", "natural", "group", "order",
                         "having", "union", "except", "intersect", "window", "returning"})) {
            level.joinCondition = false;
        }
        if (word == "limit" || word == "offset" || word == "fetch" ||
            (word == "by" && OneOf(m_lastWord, {"order", "group"}))) {
            level.tail = true;
        }
        return false;
    }

    const std::string& m_sql;
    const SqlBindOptions& m_options;
    SqlBinding* m_out;
    std::vector<Level> m_levels;
    Last m_last = Last::kNone;
    Keyword m_lastWord;  // when m_last is kWord
    bool m_typeName = false;  // the last word followed AS: a "(" after it opens type arguments
};

}  // namespace

bool QX_BindSqlLiterals(const std::string& sql, const SqlBindOptions& options, SqlBinding* out) {
    if (!BindsLiterals(sql)) return false;
    Binder binder(sql, options, out);
    if (!binder.Run()) return false;
    out->key = out->text;
    if (options.placeholders == SqlPlaceholders::kDollar) {
        // PostgreSQL prepares each parameter with a type: the integers as the
        // literal would have been typed, the texts and NULLs left to the
        // statement as an untyped literal is
        out->key += '\0';
        for (const SqlParameter& p : out->parameters) {
            if (p.kind != SqlParameter::kInteger) {
                out->key += 'u';
            } else {
                out->key += p.integer >= INT32_MIN && p.integer <= INT32_MAX ? '4' : '8';
            }
        }
    }
    return true;
}
