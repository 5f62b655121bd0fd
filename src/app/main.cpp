#include <QApplication>

#include <string>
#include <thread>

#include "app/CommandLine.h"
#include "app/DesktopProgram.h"
#include "platform/qt/QtFontWarmUp.h"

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
    sonnavet::DesktopProgram program(ApplicationName(argc > 0 ? argv[0] : nullptr));
    return program.Run();
}
