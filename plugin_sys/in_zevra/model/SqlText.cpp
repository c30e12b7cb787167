// Statement building with bounded buffers and literal quoting.
#include "plugin_sys/in_zevra/model/SqlText.h"

#include <cstdio>

CSqlText::CSqlText(size_t bufferSize) : m_bufferSize(bufferSize) {}

void CSqlText::Put(const std::string& piece) {
    if (!m_ok) return;
    if (m_text.size() + piece.size() + 1 > m_bufferSize) {
        m_ok = false;
        return;
    }
    m_text += piece;
}

CSqlText& CSqlText::Append(const char* raw) {
    Put(raw == nullptr ? "" : raw);
    return *this;
}

CSqlText& CSqlText::AppendInt(int value) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", value);
    Put(number);
    return *this;
}

CSqlText& CSqlText::AppendLiteral(const char* text) {
    std::string literal = "'";
    for (const char* p = text == nullptr ? "" : text; *p != '\0'; ++p) {
        literal += *p;
        if (*p == '\'') literal += '\'';
    }
    literal += '\'';
    Put(literal);
    return *this;
}

CSqlText& CSqlText::AppendLiteralOrNull(const char* text) {
    if (text == nullptr || *text == '\0') return Append("NULL");
    return AppendLiteral(text);
}

CSqlText& CSqlText::AppendLiteralList(const std::vector<std::string>& texts) {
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
