// What zevra-mkdemo says when the root is ready: the rows it wrote, what the
// panel will show of them, what the plug-in leaves out and why, and how to
// read the GBK files.
#pragma once

#include <string>

#include "tools/mkdemo/DemoModel.h"

// where: the place of the model's rows as the summary names it; host: the
// command that runs zevra-host (its path, or its name when it is on PATH).
std::string DemoSummary(const std::string& root, const DemoModel& model,
                        const std::string& where = "data/qxmodel.db", const std::string& host = "zevra-host");
