#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioOutput.h"

namespace sonnavet {

// An output stream into a 16-bit stereo WAV file, paced like a sound card: a
// buffer is asked for when it would be played, so the file holds the sound
// exactly as the program timed it. While the stream is stopped nothing runs;
// the silence in between is written when the next stream starts, so the
// file's timeline stays the clock's.
class WavFileOutput : public AudioOutput {
public:
    static constexpr int kFramesPerBuffer = 512;

    // Creates the file; null (with the reason on stderr) when it cannot.
    static std::unique_ptr<WavFileOutput> Create(const std::string& path, int sampleRate);
    // Writes the silence up to now and completes the file's header.
    ~WavFileOutput() override;

    std::string Name() const override { return path; }
    int SampleRate() const override { return sampleRate; }
    bool Start(AudioCallback& callback) override;
    void Stop() override;
    bool Lost() const override { return false; }

private:
    WavFileOutput(std::string path, std::FILE* file, int sampleRate);
    void Run(AudioCallback& callback, std::int64_t startNs);
    void WriteFrames(const float* stereo, int frames);
    void WriteSilenceUntil(std::int64_t ns);
    void WriteHeader();

    std::string path;
    std::FILE* file;
    int sampleRate;
    std::int64_t fileStartNs = -1;   // time of the file's first frame
    std::int64_t framesWritten = 0;
    bool writeFailed = false;

    std::mutex mutex;
    std::condition_variable stopRequested;
    bool stopping = false;
    std::thread pacer;
};

}  // namespace sonnavet
