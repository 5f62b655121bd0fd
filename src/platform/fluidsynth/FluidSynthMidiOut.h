#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/MessageClock.h"
#include "platform/MidiOut.h"

namespace sonnavet {

// The system's MIDI outputs: device 0 is an embedded FluidSynth General MIDI
// synthesizer played by the audio engine (see FluidSynthDevice). Open reads
// the environment:
//   SONNAVET_SOUNDFONT      soundfont tried before the system's GM soundfonts
//   SONNAVET_AUDIO_DRIVER   pulseaudio (libpulse), pipewire, alsa (SDL's audio
//                           drivers) or file; unset or sdl2: the desktop's
//                           sound server through libpulse, then SDL's pipewire,
//                           then SDL's alsa
//   SONNAVET_AUDIO_FILE     the WAV file of the "file" output
class FluidSynthMidiOut : public MidiOutSystem {
public:
    static constexpr int kGenericError = 1;
    // Buffering of an SDL stream: buffers of this many frames (46 ms), enough
    // to ride out a busy machine. SDL renders the next buffer while the server
    // still holds the last, so sound is rendered up to two buffers ahead of
    // the clock. Messages play this long after their stamp, which covers that,
    // the 60 ms a libpulse stream holds (PulseAudioOutput), and a user
    // interface a few milliseconds late.
    static constexpr int kStreamFrames = 2048;
    static constexpr std::int64_t kStreamLatencyNs = 100'000'000;
    // The file output is paced by this program alone and runs close behind.
    static constexpr std::int64_t kFileLatencyNs = 30'000'000;

    // Runs `task` on the user-interface thread, later; callable from any thread.
    using PostToUi = std::function<void(std::function<void()> task)>;

    FluidSynthMidiOut(const MessageClock& clock, PostToUi post);

    int Open(HMIDIOUT* handle, int deviceId) override;
    void Close(HMIDIOUT handle) override;
    void SetFailureHandler(std::function<void()> handler) override;
    // Whether device 0 could not start, at Open or later: the program's exit
    // status tells so.
    bool Failed() const { return failed->load(); }
    // How long after its stamp a message of the open device is heard.
    std::int64_t LatencyNs() const { return latencyNs; }

private:
    int OpenDevice(HMIDIOUT* handle, int deviceId);

    const MessageClock& clock;
    PostToUi post;
    std::int64_t latencyNs = kStreamLatencyNs;
    // Shared with the tasks posted on a failure, which may run after Close.
    std::shared_ptr<std::function<void()>> failureHandler = std::make_shared<std::function<void()>>();
    std::shared_ptr<std::atomic<bool>> failed = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace sonnavet
