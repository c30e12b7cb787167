// Writes the demo model into a new SQLite file: the schema, then every row,
// with the descriptions converted to GBK.
#pragma once

#include <string>

#include "tools/mkdemo/DemoModel.h"

// Creates dbPath afresh (an existing file is replaced); false with *error.
bool WriteDemoDatabase(const std::string& dbPath, const std::string& schemaSql, const DemoModel& model,
                       std::string* error);
