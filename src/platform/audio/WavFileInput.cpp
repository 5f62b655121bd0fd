/*
 * Loads a WAV file into memory as mono floats and plays it as a capture device from its own pacer
 * thread. Open parses the file once through ReadWav. Start launches Run, which wakes every
 * kPeriodNs and passes the current time to DeliverUntil. DeliverUntil emits frames in stretches
 * anchored on the clock: silence until a take, then the recording from the take's time, then
 * silence again. BeginTakeAt reaches the pacer only through pendingTakeNs under the mutex, and the
 * pacer picks the take up at its next delivery.
 */
#include "platform/audio/WavFileInput.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/MessageClock.h"

namespace sonnavet {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr int kFramesPerDelivery = 4096;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::uint32_t kMaxRate = 384000;

std::uint32_t Le32(const unsigned char* p)
{
    // The top byte is widened to 32 bits before its shift by 24, so the result never passes
    // through a signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t Le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// The sound of a WAV file mixed to mono, or the reason it has none.
bool ReadWav(const std::string& path, int* rate, std::vector<float>* mono, std::string* whyNot)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *whyNot = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        *whyNot = path + " is not a WAV file";
        return false;
    }
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t sampleRate = 0;
    const unsigned char* data = nullptr;
    std::size_t dataBytes = 0;
    // Walks the chunks after the 12-byte RIFF header. Each chunk has a 4-byte id and a 4-byte
    // size, and a chunk of odd size is followed by one pad byte.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const unsigned char* chunk = bytes.data() + at;
        const std::size_t size = Le32(chunk + 4);
        // The declared size is clipped to the bytes the file really holds, so a truncated chunk is
        // read only as far as it goes.
        const std::size_t available = std::min(size, bytes.size() - at - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16) {
            format = Le16(chunk + 8);
            channels = Le16(chunk + 10);
            sampleRate = Le32(chunk + 12);
            // Offsets are into the fmt body plus its 8-byte chunk header: the tag at 0, channels
            // at 2, rate at 4 and bits per sample at 14.
            bits = Le16(chunk + 22);
            // WAVE_FORMAT_EXTENSIBLE names the real format in its subformat.
            if (format == kFormatExtensible && available >= 26) format = Le16(chunk + 32);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            dataBytes = available;   // a recording cut short keeps what it has
            break;
        }
        at += 8 + size + (size & 1);
    }
    if (channels == 0 || !data) {
        *whyNot = path + " is not a usable WAV file (no format or no sound data)";
        return false;
    }
    const bool pcm16 = format == kFormatPcm && bits == 16;
    const bool float32 = format == kFormatFloat && bits == 32;
    if (!(pcm16 || float32) || channels > 2 || sampleRate == 0 || sampleRate > kMaxRate) {
        *whyNot = path + ": only 16-bit PCM or 32-bit float WAV files, mono or stereo, can be played as the microphone";
        return false;
    }
    // Example: 16-bit stereo gives 4 bytes per frame. Trailing bytes short of a whole frame are
    // dropped by the division.
    const std::size_t frameBytes = std::size_t{channels} * bits / 8;
    const std::size_t frames = dataBytes / frameBytes;
    if (frames == 0) {
        *whyNot = path + " holds no sound";
        return false;
    }
    mono->resize(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) {
            const unsigned char* sample = data + f * frameBytes + static_cast<std::size_t>(c) * bits / 8;
            if (pcm16) {
                // The signed 16-bit value is scaled into [-1, 1): -32768 gives -1.0 and 32767
                // gives about 0.99997.
                sum += static_cast<float>(static_cast<std::int16_t>(Le16(sample))) / 32768.0f;
            } else {
                const std::uint32_t raw = Le32(sample);
                float value;
                // Le32 rebuilds the stored bit pattern, and memcpy turns it into a float without
                // reading the byte buffer through a float pointer.
                std::memcpy(&value, &raw, sizeof value);
                sum += value;
            }
        }
        (*mono)[f] = sum / channels;
    }
    *rate = static_cast<int>(sampleRate);
    return true;
}

}  // namespace

std::unique_ptr<WavFileInput> WavFileInput::Open(const std::string& path, std::string* whyNot)
{
    int rate = 0;
    std::vector<float> mono;
    if (!ReadWav(path, &rate, &mono, whyNot)) return nullptr;
    return std::unique_ptr<WavFileInput>(new WavFileInput(path, rate, std::move(mono)));
}

WavFileInput::WavFileInput(std::string p, int rate, std::vector<float> s)
    : path(std::move(p)), sampleRate(rate), samples(std::move(s))
{
}

WavFileInput::~WavFileInput()
{
    Stop();
}

bool WavFileInput::Start(CaptureSink& sink)
{
    // Stop joins any earlier pacer before current and delivered are reset, because the pacer reads
    // those fields without the mutex.
    Stop();
    const std::int64_t now = MessageClock::MonotonicNs();
    // The timeline opens as a silent stretch at `now`. Run gets the same `now`, so its wake times
    // share this anchor.
    current = {now, false};
    delivered = 0;
    stopping = false;
    pacer = std::thread([this, &sink, now] { Run(sink, now); });
    return true;
}

void WavFileInput::Stop()
{
    // Without a running pacer there is nothing to stop; the destructor relies on this.
    if (!pacer.joinable()) return;
    {
        std::lock_guard lock(mutex);
        // The flag is set under the mutex so the pacer cannot miss it between testing its
        // predicate and going to sleep.
        stopping = true;
    }
    stopRequested.notify_all();
    pacer.join();
}

void WavFileInput::BeginTakeAt(std::int64_t ns)
{
    std::lock_guard lock(mutex);
    pendingTakeNs = ns;
}

void WavFileInput::Run(CaptureSink& sink, std::int64_t startNs)
{
    std::unique_lock lock(mutex);
    for (std::int64_t n = 1;; ++n) {
        // Wake times are counted from startNs rather than from the last wake, so delays do not
        // pile up; the first delivery comes one period in.
        const auto wake = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(startNs + n * kPeriodNs));
        if (stopRequested.wait_until(lock, wake, [this] { return stopping; })) return;
        // The lock is released during delivery so BeginTakeAt and Stop do not wait on the sink.
        lock.unlock();
        DeliverUntil(sink, MessageClock::MonotonicNs());
        lock.lock();
    }
}

void WavFileInput::DeliverUntil(CaptureSink& sink, std::int64_t untilNs)
{
    std::vector<float> buffer(kFramesPerDelivery);
    const auto stampOf = [this](std::int64_t frame) { return current.startNs + frame * kNsPerSecond / sampleRate; };
    // The first frame of the current stretch stamped at or after `ns`.
    const auto frameAt = [this](std::int64_t ns) {
        // Rounds up. At 48000 Hz, 1 ns after the start gives (48000 + 999999999) / 1e9 = 1,
        // because frame 0 is stamped before that time.
        return ns <= current.startNs ? 0 : ((ns - current.startNs) * sampleRate + kNsPerSecond - 1) / kNsPerSecond;
    };
    for (;;) {
        std::int64_t takeNs;
        {
            std::lock_guard lock(mutex);
            takeNs = pendingTakeNs;
        }
        // A take that falls due splits the delivery: frames are delivered up to the take's time,
        // then the loop runs again in the new stretch.
        const bool takeDue = takeNs >= 0 && takeNs <= untilNs;
        // Taking the max with delivered means no frame is delivered twice, even when the target
        // lies behind what was already sent.
        const std::int64_t end = std::max(delivered, frameAt(takeDue ? takeNs : untilNs));
        while (delivered < end) {
            const int count = static_cast<int>(std::min<std::int64_t>(end - delivered, kFramesPerDelivery));
            for (int i = 0; i < count; ++i) {
                const std::int64_t frame = delivered + i;
                // Frames past the end of the recording, and every frame of a silent stretch, are
                // zeros.
                buffer[i] = current.playing && frame < static_cast<std::int64_t>(samples.size()) ? samples[frame] : 0.0f;
            }
            // Each chunk is stamped with the time of its first frame.
            sink.Captured(buffer.data(), count, stampOf(delivered));
            delivered += count;
        }
        if (!takeDue) return;
        // The take starts; what of it lies at or before the last frame
        // delivered is skipped, so the timeline never runs backwards.
        const std::int64_t lastNs = delivered > 0 ? stampOf(delivered - 1) : current.startNs - 1;
        {
            std::lock_guard lock(mutex);
            // The take is cleared only if it is unchanged, so a take asked for during this
            // delivery waits for the next round.
            if (pendingTakeNs == takeNs) pendingTakeNs = -1;
        }
        current = {takeNs, true};
        // Example at 48000 Hz: the last frame is stamped T and the take starts at T - 10 ms. Then
        // (10000001 * 48000 + 999999999) / 1e9 = 481, so the take's first 481 frames are skipped.
        delivered = frameAt(lastNs + 1);
    }
}

}  // namespace sonnavet
