#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/CZELKWinApp.h"
#include "app/CommandLine.h"
#include "platform/Platform.h"
#include "platform/desktop/XdgShell.h"
#include "platform/fluidsynth/FluidSynthMidiOut.h"
#include "platform/profile/FileProfile.h"
#include "platform/qt/QtFontWarmUp.h"
#include "platform/qt/QtWindowSystem.h"

namespace {

// The program file's name without its directory and extension.
std::string ApplicationName(const char* argv0)
{
    std::string name = argv0 ? argv0 : "sonnavet";
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (const auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    return name.empty() ? std::string("sonnavet") : name;
}

}  // namespace

int main(int argc, char** argv)
{
    // --help and --version answer before Qt looks for a display or the sound device opens.
    if (const auto status = sonnavet::HandleCommandLine(argc, argv, sonnavet::DefaultSettingsFolder())) return *status;
    // Wayland compositors find the desktop entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(sonnavet::ApplicationId()));
    std::jthread fonts = sonnavet::ReadFontConfigurationInBackground();
    QApplication qtApp(argc, argv);
    fonts.join();
    sonnavet::QtWindowSystem windows;
    sonnavet::FluidSynthMidiOut midi(windows.Clock(), &sonnavet::QtWindowSystem::Post);
    sonnavet::FileProfile profile(sonnavet::DefaultSettingsFolder());
    sonnavet::XdgShell shell;
    sonnavet::Platform platform{windows, midi, profile, shell,
                                [] { return static_cast<std::int64_t>(std::time(nullptr)); },
                                ApplicationName(argc > 0 ? argv[0] : nullptr)};
    std::string seedProblem;
    platform.seed = sonnavet::ParseSeed(std::getenv("SONNAVET_SEED"), &seedProblem);
    if (!seedProblem.empty()) std::fputs(seedProblem.c_str(), stderr);
    sonnavet::CZELKWinApp app(platform);
    app.InitInstance();
    // The window has no result to give; a sound that could not start is worth
    // a failing status to whoever started the program.
    return midi.Failed() ? 1 : 0;
}
