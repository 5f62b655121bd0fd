#include "app/DesktopProgram.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/CZELKWinApp.h"
#include "app/CommandLine.h"
#include "platform/audio/AudioInputs.h"

namespace sonnavet {

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

DesktopProgram::DesktopProgram(std::string applicationName)
    : midi(windows.Clock(), &QtWindowSystem::Post),
      profile(DefaultSettingsFolder()),
      platform{windows, midi, profile, shell, [] { return static_cast<std::int64_t>(std::time(nullptr)); },
               std::move(applicationName)},
      listening({[input = Environment("SONNAVET_AUDIO_INPUT")](std::string* whyNot) {
                     return OpenAudioInput(input, whyNot);
                 },
                 &QtWindowSystem::Post, [this] { return windows.Clock().Stamp(); },
                 [this] { return midi.LatencyNs(); }, DefaultHistoryPath()})
{
    std::string problem;
    platform.seed = ParseSeed(std::getenv("SONNAVET_SEED"), &problem);
    if (!problem.empty()) std::fputs(problem.c_str(), stderr);
}

int DesktopProgram::Run()
{
    CZELKWinApp app(platform, &listening.Services());
    app.InitInstance();
    // The window has no result to give; a sound that could not start is worth
    // a failing status to whoever started the program.
    return midi.Failed() ? 1 : 0;
}

}  // namespace sonnavet
