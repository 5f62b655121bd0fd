#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace sonnavet::corpus {

// A room impulse response: the direct sound, then after a short pre-delay a
// tail of decaying noise that grows darker as it decays. `directToReverbDb`
// is the energy of the direct sound over that of the tail.
std::vector<float> RoomResponse(int sampleRate, double rt60Seconds, double directToReverbDb, double preDelayMs,
                                std::mt19937& random);

// `signal` convolved with `response`, as long as `signal` (FFT, overlap of the whole).
std::vector<float> Convolve(const std::vector<float>& signal, const std::vector<float>& response);

// Room noise: pink noise with a little mains hum (50 Hz and its harmonics), RMS 1.
std::vector<float> RoomNoise(std::size_t frames, int sampleRate, std::mt19937& random);

// A first-order high-pass: a small loudspeaker's weak bass.
void HighPass(std::vector<float>& samples, int sampleRate, double cutoffHz);

double Rms(const std::vector<float>& samples, std::size_t begin, std::size_t end);

}  // namespace sonnavet::corpus
