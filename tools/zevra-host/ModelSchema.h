// The model's tables and columns, read from the schema the project ships, so
// the installation check asks the database for exactly what the module uses.
#pragma once

#include <string>
#include <vector>

struct SchemaTable {
    std::string name;
    std::vector<std::string> columns;
};

// The tables of CREATE TABLE statements in schema text, in file order.
std::vector<SchemaTable> ParseSchemaTables(const std::string& sql);
// The tables of the shipped schema.
std::vector<SchemaTable> ModelSchemaTables();
