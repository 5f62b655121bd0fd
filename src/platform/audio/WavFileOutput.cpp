/*
 * Writes the program's rendered stereo into a 16-bit PCM WAV file, pacing a callback on its own
 * thread the way a sound card would. Create opens the file and writes a header with zero length.
 * Each Start pads with silence from the file's first start up to now, so gaps between streams stay
 * in the file; Run then fills one buffer per period and appends it. The destructor stops the
 * pacer, pads silence up to the present and rewrites the header with the final length. Start, Run
 * and the destructor all write framesWritten, and Start and the destructor do so only after Stop
 * has joined the pacer.
 */
#include "platform/audio/WavFileOutput.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/MessageClock.h"

namespace sonnavet {

namespace {

constexpr int kChannels = 2;
constexpr int kBytesPerSample = 2;
constexpr long kHeaderBytes = 44;

void PutLe16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutLe32(unsigned char* p, std::uint32_t v)
{
    PutLe16(p, v & 0xFFFF);
    PutLe16(p + 2, v >> 16);
}

std::int16_t ToPcm16(float sample)
{
    const float clamped = std::clamp(sample, -1.0f, 1.0f);
    // Samples are scaled by 32767 and rounded to nearest, so 1.0 gives 32767 and -1.0 gives
    // -32767.
    return static_cast<std::int16_t>(std::lrint(clamped * 32767.0f));
}

}  // namespace

std::unique_ptr<WavFileOutput> WavFileOutput::Create(const std::string& path, int sampleRate)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "sonnavet: cannot write the audio file %s: %s\n", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    std::unique_ptr<WavFileOutput> output(new WavFileOutput(path, file, sampleRate));
    output->WriteHeader();
    return output;
}

WavFileOutput::WavFileOutput(std::string p, std::FILE* f, int rate) : path(std::move(p)), file(f), sampleRate(rate) {}

WavFileOutput::~WavFileOutput()
{
    Stop();
    if (fileStartNs >= 0) WriteSilenceUntil(MessageClock::MonotonicNs());
    WriteHeader();
    if (std::fclose(file) != 0 && !writeFailed)
        std::fprintf(stderr, "sonnavet: the audio file %s is incomplete\n", path.c_str());
}

void WavFileOutput::WriteHeader()
{
    const std::uint64_t bytes = static_cast<std::uint64_t>(framesWritten) * kChannels * kBytesPerSample;
    // The length is capped so the RIFF size, 36 plus the data size, still fits in 32 bits.
    const auto dataBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu - kHeaderBytes));
    std::array<unsigned char, kHeaderBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    PutLe32(&h[4], 36 + dataBytes);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    PutLe32(&h[16], 16);
    PutLe16(&h[20], 1);   // PCM
    PutLe16(&h[22], kChannels);
    PutLe32(&h[24], static_cast<std::uint32_t>(sampleRate));
    // Byte rate example: 48000 Hz times 2 channels times 2 bytes gives 192000.
    PutLe32(&h[28], static_cast<std::uint32_t>(sampleRate * kChannels * kBytesPerSample));
    PutLe16(&h[32], kChannels * kBytesPerSample);
    PutLe16(&h[34], 8 * kBytesPerSample);
    std::memcpy(&h[36], "data", 4);
    PutLe32(&h[40], dataBytes);
    // The write position is saved and restored so appending continues after the rewrite. When the
    // file is created the position is 0, and writing the header leaves it at 44.
    const long end = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), file);
    if (end > kHeaderBytes) std::fseek(file, end, SEEK_SET);
    // Flushed so the file on disk carries the header just written.
    std::fflush(file);
}

void WavFileOutput::WriteFrames(const float* stereo, int frames)
{
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * kChannels);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = ToPcm16(stereo[i]);
    if (std::fwrite(pcm.data(), sizeof(std::int16_t), pcm.size(), file) != pcm.size() && !writeFailed) {
        writeFailed = true;
        std::fprintf(stderr, "sonnavet: writing the audio file %s failed: %s\n", path.c_str(), std::strerror(errno));
    }
    // The count goes up even when the write failed.
    framesWritten += frames;
}

void WavFileOutput::WriteSilenceUntil(std::int64_t ns)
{
    // Example: 2.5 s after fileStartNs at 48000 Hz gives 120000 frames, written in chunks of at
    // most kFramesPerBuffer.
    const std::int64_t target = (ns - fileStartNs) * sampleRate / 1'000'000'000;
    const std::vector<float> zeros(2 * kFramesPerBuffer, 0.0f);
    while (framesWritten < target)
        WriteFrames(zeros.data(), static_cast<int>(std::min<std::int64_t>(target - framesWritten, kFramesPerBuffer)));
}

bool WavFileOutput::Start(AudioCallback& callback)
{
    Stop();
    const std::int64_t now = MessageClock::MonotonicNs();
    // Only the first Start fixes the file's time origin; later starts pad silence from that
    // origin.
    if (fileStartNs < 0) fileStartNs = now;
    WriteSilenceUntil(now);
    stopping = false;
    pacer = std::thread([this, &callback, now] { Run(callback, now); });
    return true;
}

void WavFileOutput::Stop()
{
    if (!pacer.joinable()) return;
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    stopRequested.notify_all();
    pacer.join();
}

void WavFileOutput::Run(AudioCallback& callback, std::int64_t startNs)
{
    std::vector<float> buffer(2 * kFramesPerBuffer);
    const std::int64_t bufferNs = std::int64_t{kFramesPerBuffer} * 1'000'000'000 / sampleRate;
    std::unique_lock lock(mutex);
    for (std::int64_t n = 0;; ++n) {
        // Like a card with two buffers: buffer n is asked for when buffer n - 2
        // has played, so it is written one buffer ahead of the clock.
        const std::int64_t wakeNs = startNs + (n - 1) * bufferNs;
        const auto wake = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wakeNs));
        if (stopRequested.wait_until(lock, wake, [this] { return stopping; })) return;
        lock.unlock();
        // Buffer n is heard (written) at the clock's time of its first frame.
        callback.Fill(buffer.data(), kFramesPerBuffer, startNs + n * bufferNs - MessageClock::MonotonicNs());
        WriteFrames(buffer.data(), kFramesPerBuffer);
        lock.lock();
    }
}

}  // namespace sonnavet
