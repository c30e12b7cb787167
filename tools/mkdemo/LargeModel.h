// The large model of a line's control centre: 20 stations of five camera
// groups each, 100 groups of 300 cameras, the five desks of the demo settings
// and, per desk level, a current layout, 100 favorites and 100 display modes
// with a layout row of their own each.
#pragma once

#include "tools/mkdemo/DemoModel.h"

const int kLargeGroupCount = 100;
const int kLargeCamerasPerGroup = 300;
const int kLargeItemsPerLevel = 100;  // favorites and display modes of each level

DemoModel MakeLargeModel();

// Codes of the large model, for the benchmarks and tests that use it;
// group is 0 to 99, camera 1 to 300.
std::string LargeGroupCode(int group);
std::string LargeCameraCode(int group, int camera);
