// The one place where statements are built: select lists, the two table-name
// forms, numbers written with "%d" and text as SQL string literals with
// embedded quotes doubled. A statement that would not fit its buffer is
// refused as a whole (ok() false), never cut inside a literal.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

enum : size_t {
    kSqlQueryBufferSize = 1256,    // built queries, terminator included
    kSqlCommandBufferSize = 4096,  // inserts, updates and deletes
    kSqlTableNameSize = 148,
    kSqlBatchBufferSize = 32768,   // queries that read many keys at once
};

class CSqlText {
public:
    explicit CSqlText(size_t bufferSize = kSqlQueryBufferSize);

    CSqlText& Append(const char* raw);
    CSqlText& AppendInt(int value);
    // 'text' with every ' doubled; null reads as "".
    CSqlText& AppendLiteral(const char* text);
    // NULL for an empty or null text, else AppendLiteral.
    CSqlText& AppendLiteralOrNull(const char* text);
    // "(v1,v2,...)": each text as AppendLiteral, or each number as AppendInt.
    CSqlText& AppendLiteralList(const std::vector<std::string>& texts);
    CSqlText& AppendIntList(const std::vector<int>& numbers);

    bool ok() const { return m_ok; }
    const char* c_str() const { return m_text.c_str(); }
    size_t size() const { return m_text.size(); }

private:
    void Put(const char* piece, size_t bytes);
    size_t m_bufferSize;
    std::string m_text;
    bool m_ok = true;
};

// "QXMODEL.dbo.<table>" and "QXMODEL.<table>".
std::string SqlTable3(const char* table);
std::string SqlTable2(const char* table);

// "select c1,c2,... from QXMODEL.dbo.<table>"; the caller appends the filter.
CSqlText SqlSelect(std::initializer_list<const char*> columns, const char* table,
                   size_t bufferSize = kSqlQueryBufferSize);
CSqlText SqlSelect(const std::string& columnList, const char* table, size_t bufferSize = kSqlQueryBufferSize);
