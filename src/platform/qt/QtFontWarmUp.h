#pragma once

#include <thread>

namespace sonnavet {

// Reading the system's font configuration is the longest single step before
// the window can be painted (about 10 ms). Started before the QApplication is
// made, it runs while Qt starts; join it before the first window is built.
std::jthread ReadFontConfigurationInBackground();

}  // namespace sonnavet
