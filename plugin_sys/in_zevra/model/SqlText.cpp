// Statement building with bounded buffers and literal quoting.
#include "plugin_sys/in_zevra/model/SqlText.h"

#include <cstdio>
#include <cstring>

// Builds SQL text piece by piece: the SqlSelect overloads start a statement and chained Append
// calls extend it. Text is added only after a size check, and the first piece that does not fit
// clears m_ok, which makes later pieces no-ops. The text before that piece stays readable through
// c_str(), so ok() must be tested before the statement is run.
CSqlText::CSqlText(size_t bufferSize) : m_bufferSize(bufferSize) {}

void CSqlText::Put(const char* piece, size_t bytes) {
    if (!m_ok) return;
    // The extra 1 reserves the terminator: a 1256-byte buffer takes at most 1255 characters.
    if (m_text.size() + bytes + 1 > m_bufferSize) {
        m_ok = false;
        return;
    }
    m_text.append(piece, bytes);
}

CSqlText& CSqlText::Append(const char* raw) {
    if (raw == nullptr) raw = "";
    Put(raw, std::strlen(raw));
    return *this;
}

CSqlText& CSqlText::AppendInt(int value) {
    // The longest 32-bit value, -2147483648, needs 11 characters and the terminator.
    char number[16];
    std::snprintf(number, sizeof number, "%d", value);
    Put(number, std::strlen(number));
    return *this;
}

CSqlText& CSqlText::AppendLiteral(const char* text) {
    if (text == nullptr) text = "";
    const size_t bytes = std::strlen(text);
    size_t quotes = 0;
    for (size_t i = 0; i < bytes; ++i) quotes += text[i] == '\'';
    // the literal goes in whole or not at all
    if (!m_ok) return *this;
    // Room for the doubled quotes, the two enclosing ones and the terminator: O'Neil has 6 bytes
    // and 1 quote, so it needs 6 + 1 + 2 + 1 = 10.
    if (m_text.size() + bytes + quotes + 2 + 1 > m_bufferSize) {
        m_ok = false;
        return *this;
    }
    m_text += '\'';
    if (quotes == 0) {
        m_text.append(text, bytes);
    } else {
        for (size_t i = 0; i < bytes; ++i) {
            m_text += text[i];
            if (text[i] == '\'') m_text += '\'';
        }
    }
    m_text += '\'';
    return *this;
}

CSqlText& CSqlText::AppendLiteralOrNull(const char* text) {
    if (text == nullptr || *text == '\0') return Append("NULL");
    return AppendLiteral(text);
}

CSqlText& CSqlText::AppendLiteralList(const std::vector<std::string>& texts) {
    // An empty vector gives "()", so pass at least one key when the list follows an SQL "in".
    Append("(");
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) Append(",");
        AppendLiteral(texts[i].c_str());
    }
    return Append(")");
}

CSqlText& CSqlText::AppendIntList(const std::vector<int>& numbers) {
    Append("(");
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) Append(",");
        AppendInt(numbers[i]);
    }
    return Append(")");
}

static std::string BoundedTableName(const char* format, const char* table) {
    char name[kSqlTableNameSize];
    std::snprintf(name, sizeof name, format, "QXMODEL", table == nullptr ? "" : table);
    return name;
}

std::string SqlTable3(const char* table) { return BoundedTableName("%s.dbo.%s", table); }
std::string SqlTable2(const char* table) { return BoundedTableName("%s.%s", table); }

CSqlText SqlSelect(const std::string& columnList, const char* table, size_t bufferSize) {
    CSqlText sql(bufferSize);
    sql.Append("select ").Append(columnList.c_str()).Append(" from ").Append(SqlTable3(table).c_str());
    return sql;
}

CSqlText SqlSelect(std::initializer_list<const char*> columns, const char* table, size_t bufferSize) {
    std::string list;
    for (const char* column : columns) {
        if (!list.empty()) list += ',';
        list += column;
    }
    return SqlSelect(list, table, bufferSize);
}
