#pragma once

#include <string>

#include "listening/ListeningRuntime.h"
#include "platform/Platform.h"
#include "platform/desktop/XdgShell.h"
#include "platform/fluidsynth/FluidSynthMidiOut.h"
#include "platform/profile/FileProfile.h"
#include "platform/qt/QtWindowSystem.h"

namespace sonnavet {

// The program as a player starts it: the Qt window, the FluidSynth synthesizer,
// the settings file, the desktop's document opener and "Listen to Me", set up
// from the environment (SONNAVET_SEED, SONNAVET_AUDIO_INPUT and those the
// synthesizer reads). Make it once a QApplication exists.
class DesktopProgram {
public:
    explicit DesktopProgram(std::string applicationName);
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    // Runs the main window until it ends; the program's exit status.
    int Run();

private:
    QtWindowSystem windows;
    FluidSynthMidiOut midi;
    FileProfile profile;
    XdgShell shell;
    Platform platform;
    ListeningRuntime listening;
};

}  // namespace sonnavet
