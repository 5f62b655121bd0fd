/*
 * Plays stereo float sound through SDL's audio with a named driver. Reconnect takes SDL's audio
 * down and brings it up again with that driver, noting in driverUp whether it came up; Connect
 * does so and proves a stream opens by playing silence once. Start opens the default playback
 * device with this callback and buffer size and unpauses it; Callback hands each buffer to the
 * AudioCallback without a time.
 */
#include "platform/audio/SdlAudioOutput.h"

#include <algorithm>

namespace sonnavet {

namespace {

constexpr char kAppName[] = "The Sonnavet";

}  // namespace

std::vector<std::string> SdlAudioOutput::DriverCandidates(const std::string& requested)
{
    // FluidSynth's name for "whatever SDL picks" is kept working.
    if (!requested.empty() && requested != "sdl2") return {requested};
    // Any other request is tried alone; an empty one or "sdl2" tries these in order.
    return {"pulseaudio", "pipewire", "alsa"};
}

SdlAudioOutput::SdlAudioOutput(std::string d, int rate, int frames)
    : driver(std::move(d)), sampleRate(rate), framesPerBuffer(frames)
{
}

SdlAudioOutput::~SdlAudioOutput()
{
    Stop();
    // Quits only what this output brought up.
    if (driverUp) SDL_AudioQuit();
}

std::unique_ptr<SdlAudioOutput> SdlAudioOutput::Connect(const std::string& driver, int sampleRate,
                                                        int framesPerBuffer, std::string* whyNot)
{
    // Set before Reconnect brings the driver up, so the program's name is there when the stream is
    // made.
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, kAppName);
    std::unique_ptr<SdlAudioOutput> output(new SdlAudioOutput(driver, sampleRate, framesPerBuffer));
    output->Reconnect();
    // A stream that opens proves the output; the engine starts its own.
    struct Silence : AudioCallback {
        void Fill(float* stereo, int frames, std::optional<std::int64_t>) override
        {
            std::fill(stereo, stereo + 2 * frames, 0.0f);
        }
    } silence;
    // driverUp is checked first, so a driver that failed to start reports SDL's reason for that.
    if (output->driverUp && output->Start(silence)) {
        output->Stop();
        return output;
    }
    *whyNot = SDL_GetError();
    return nullptr;
}

void SdlAudioOutput::Reconnect()
{
    Stop();
    // An earlier init is quit before the next, so init and quit stay paired.
    if (driverUp) SDL_AudioQuit();
    driverUp = SDL_AudioInit(driver.c_str()) == 0;
}

bool SdlAudioOutput::Start(AudioCallback& cb)
{
    Stop();
    if (!driverUp) return false;
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    // SDL takes the frames per buffer as a 16-bit count.
    want.samples = static_cast<Uint16>(framesPerBuffer);
    want.callback = &SdlAudioOutput::Callback;
    want.userdata = this;
    callback = &cb;
    // No changes allowed: SDL converts if the device differs.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device == 0) {
        callback = nullptr;
        return false;
    }
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void SdlAudioOutput::Stop()
{
    if (device == 0) return;
    SDL_CloseAudioDevice(device);   // waits for the stream's thread
    device = 0;
    callback = nullptr;
}

bool SdlAudioOutput::Lost() const
{
    // Only an open device can be lost; a stopped output is not.
    return device != 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED;
}

void SdlAudioOutput::Callback(void* userdata, Uint8* stream, int length)
{
    auto* self = static_cast<SdlAudioOutput*>(userdata);
    // SDL does not say when its buffers are heard.
    self->callback->Fill(reinterpret_cast<float*>(stream), length / static_cast<int>(2 * sizeof(float)), std::nullopt);
}

}  // namespace sonnavet
