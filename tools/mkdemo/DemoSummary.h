// What zevra-mkdemo says when the root is ready: the rows it wrote, what the
// panel will show of them, what the plug-in leaves out and why, and how to
// read the GBK files.
#pragma once

#include <string>

#include "tools/mkdemo/DemoModel.h"

std::string DemoSummary(const std::string& root, const DemoModel& model);
