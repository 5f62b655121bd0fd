#pragma once

#include "platform/Platform.h"

namespace sonnavet {
struct ListeningServices;
}

namespace sonnavet {

// Starts the program: runs the main dialog modally and ends when it ends.
class CZELKWinApp {
public:
    // `listening`: what "Listen to Me" hears with and where it keeps its
    // history; null when this face has none.
    explicit CZELKWinApp(Platform& platform, ListeningServices* listening = nullptr)
        : platform(platform), listening(listening)
    {
    }

    // Always false: the program ends when the dialog has ended.
    bool InitInstance();

private:
    Platform& platform;
    ListeningServices* listening;
};

}  // namespace sonnavet
