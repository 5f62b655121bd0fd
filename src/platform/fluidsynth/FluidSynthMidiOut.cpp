/*
 * Opens device 0 as an embedded FluidSynth synthesizer whose soundfont and audio output come from
 * the environment, and reports whether it works. Open wraps OpenDevice and records its result in
 * the shared `failed` flag. The failure callback handed to the device sets the same flag from the
 * engine's thread and posts the user's handler to the user interface. Posted tasks reach the
 * handler only through a weak_ptr, so a task that runs after this object is gone does nothing, and
 * Close empties the handler so tasks already posted do nothing either.
 */
#include "platform/fluidsynth/FluidSynthMidiOut.h"

#include <cstdio>
#include <cstdlib>

#include "platform/audio/AudioOutputs.h"
#include "platform/audio/SdlAudioOutput.h"
#include "platform/audio/WavFileOutput.h"
#include "platform/fluidsynth/FluidSynthDevice.h"
#include "platform/fluidsynth/SynthSetup.h"

namespace sonnavet {

namespace {

// An unset variable and an empty one both give an empty string, so both mean the default.
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

constexpr char kDefaultAudioFile[] = "sonnavet.wav";

}  // namespace

FluidSynthMidiOut::FluidSynthMidiOut(const MessageClock& c, PostToUi p) : clock(c), post(std::move(p)) {}

void FluidSynthMidiOut::SetFailureHandler(std::function<void()> handler)
{
    *failureHandler = std::move(handler);
}

int FluidSynthMidiOut::Open(HMIDIOUT* handle, int deviceId)
{
    const int result = OpenDevice(handle, deviceId);
    // Written on every Open, so a successful open clears a failure left by an earlier device.
    failed->store(result != kMmSysErrNoError);
    return result;
}

int FluidSynthMidiOut::OpenDevice(HMIDIOUT* handle, int deviceId)
{
    if (deviceId != 0) return kMmSysErrBadDeviceId;
    if (!handle) return kGenericError;
    QuietFluidSynthLog();

    const auto soundFont = FirstExistingFile(SoundFontCandidates(Environment("SONNAVET_SOUNDFONT")));
    if (!soundFont) {
        std::fprintf(stderr, "sonnavet: no soundfont found; set SONNAVET_SOUNDFONT to a General MIDI .sf2 file\n");
        return kGenericError;
    }
    if (const std::string problem = SoundFontProblem(*soundFont); !problem.empty()) {
        std::fprintf(stderr, "sonnavet: %s is not a usable soundfont: %s\n", soundFont->c_str(), problem.c_str());
        return kGenericError;
    }

    const std::string driver = Environment("SONNAVET_AUDIO_DRIVER");
    const int rate = static_cast<int>(kSynthSampleRate);
    FluidSynthDevice::OutputFactory output;
    std::int64_t latency = kStreamLatencyNs;
    // Any other value, unset included, goes to SdlAudioOutput::DriverCandidates; either factory is
    // only stored here and connects when the device calls it.
    if (driver == "file") {
        std::string fileName = Environment("SONNAVET_AUDIO_FILE");
        if (fileName.empty()) fileName = kDefaultAudioFile;
        output = [fileName, rate] { return std::unique_ptr<AudioOutput>(WavFileOutput::Create(fileName, rate)); };
        latency = kFileLatencyNs;
    } else {
        output = [drivers = SdlAudioOutput::DriverCandidates(driver), rate] {
            return ConnectAudioOutput(drivers, rate, kStreamFrames);
        };
    }
    // Runs on the engine's thread; the handler runs on the user interface's,
    // unless the device has been closed by then.
    auto onFailure = [post = post, weak = std::weak_ptr(failureHandler), failed = failed] {
        failed->store(true);
        post([weak] {
            const auto handler = weak.lock();
            if (handler && *handler) {
                // Copied before the call so the function stays alive if it clears the shared
                // handler, for example through Close, while it runs.
                const auto call = *handler;
                call();
            }
        });
    };
    latencyNs = latency;
    *handle = new FluidSynthDevice(clock, *soundFont, latency, std::move(output), std::move(onFailure));
    return kMmSysErrNoError;
}

void FluidSynthMidiOut::Close(HMIDIOUT handle)
{
    *failureHandler = nullptr;
    delete handle;
}

}  // namespace sonnavet
