/*
 * Builds synthetic room sound for the corpus: a decaying-noise impulse response, FFT convolution
 * of a signal with it, pink noise with hum, a first-order high-pass and an RMS helper. RoomNoise
 * normalizes its own output with Rms. RoomResponse and RoomNoise both draw from the caller's
 * mt19937, so the order of calls decides which values each one gets.
 */
#include "bench/corpus/Room.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace sonnavet::corpus {

namespace {

using Complex = std::complex<double>;

// In-place radix-2 FFT; `inverse` leaves the result unscaled.
void Fft(std::vector<Complex>& a, bool inverse)
{
    // Bit-reversal permutation: j holds i with its bits reversed, updated from the top bit down.
    // For n=8, i=1 swaps with j=4 and i=3 swaps with j=6. n must be a power of two, which Convolve
    // ensures.
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Butterfly passes over blocks of doubling length. A negative angle gives the forward
    // transform and a positive one the inverse.
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = 2 * std::numbers::pi / static_cast<double>(length) * (inverse ? 1 : -1);
        const Complex step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += length) {
            Complex w(1);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const Complex u = a[i + k];
                const Complex v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
}

}  // namespace

std::vector<float> RoomResponse(int sampleRate, double rt60Seconds, double directToReverbDb, double preDelayMs,
                                std::mt19937& random)
{
    // The tail runs 1.2 × rt60, so it ends past the -60 dB point. For example, rt60 0.5 s at 44100
    // Hz gives 26460 samples.
    const auto length = static_cast<std::size_t>(1.2 * rt60Seconds * sampleRate);
    const auto preDelay = static_cast<std::size_t>(preDelayMs * sampleRate / 1000);
    std::vector<float> response(preDelay + length, 0.0f);
    std::normal_distribution<double> noise(0, 1);
    // -60 dB after rt60: amplitude decays by e^(-6.91 t / rt60).
    const double decay = 6.91 / (rt60Seconds * sampleRate);
    double low = 0, tailEnergy = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // The one-pole low-pass closes as the tail decays: walls absorb the highs first.
        const double t = static_cast<double>(i) / static_cast<double>(length);
        // The filter coefficient falls from 0.6 to 0.15 across the tail, and a smaller coefficient
        // means a lower cutoff.
        const double openness = 0.6 - 0.45 * t;
        low += openness * (noise(random) - low);
        const double sample = low * std::exp(-decay * static_cast<double>(i));
        response[preDelay + i] = static_cast<float>(sample);
        tailEnergy += sample * sample;
    }
    // Scales the tail's energy to 10^(-dB/10) of the unit direct impulse. For example, 6 dB leaves
    // a tail energy of about 0.251.
    const double tailGain = std::sqrt(std::pow(10.0, -directToReverbDb / 10) / tailEnergy);
    for (std::size_t i = preDelay; i < response.size(); ++i) response[i] = static_cast<float>(response[i] * tailGain);
    // The direct sound is a unit impulse of energy 1, which is the reference for tailGain.
    response[0] = 1.0f;
    return response;
}

std::vector<float> Convolve(const std::vector<float>& signal, const std::vector<float>& response)
{
    std::size_t n = 1;
    while (n < signal.size() + response.size()) n <<= 1;
    std::vector<Complex> a(n), b(n);
    for (std::size_t i = 0; i < signal.size(); ++i) a[i] = signal[i];
    for (std::size_t i = 0; i < response.size(); ++i) b[i] = response[i];
    Fft(a, false);
    Fft(b, false);
    for (std::size_t i = 0; i < n; ++i) a[i] *= b[i];
    Fft(a, true);
    std::vector<float> out(signal.size());
    // The inverse FFT is unscaled, so each value is divided by n. Only signal.size() samples are
    // kept, and the reverb tail past the end is dropped.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(a[i].real() / static_cast<double>(n));
    return out;
}

std::vector<float> RoomNoise(std::size_t frames, int sampleRate, std::mt19937& random)
{
    std::normal_distribution<double> white(0, 1);
    std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
    // Random hum phases differ on every call.
    const double humPhase[3] = {phase(random), phase(random), phase(random)};
    // Paul Kellet's economy pink filter.
    double b0 = 0, b1 = 0, b2 = 0;
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double w = white(random);
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        // The sum of three leaky integrators plus some direct white noise gives the pink slope.
        const double pink = b0 + b1 + b2 + w * 0.1848;
        const double t = static_cast<double>(i) / sampleRate;
        double hum = 0;
        // Hum at 50, 100 and 150 Hz with amplitudes 1, 1/2 and 1/3, mixed in at 0.4.
        for (int h = 0; h < 3; ++h) hum += std::sin(2 * std::numbers::pi * 50 * (h + 1) * t + humPhase[h]) / (h + 1);
        out[i] = static_cast<float>(pink + 0.4 * hum);
    }
    // Normalizing to RMS 1 lets the caller scale the noise straight to a target level.
    const double rms = Rms(out, 0, out.size());
    for (auto& s : out) s = static_cast<float>(s / rms);
    return out;
}

void HighPass(std::vector<float>& samples, int sampleRate, double cutoffHz)
{
    const double rc = 1 / (2 * std::numbers::pi * cutoffHz);
    // A lower cutoff brings alpha closer to 1. For example, 150 Hz at 44100 Hz gives alpha ≈
    // 0.979.
    const double alpha = rc / (rc + 1.0 / sampleRate);
    double previousIn = 0, previousOut = 0;
    for (auto& s : samples) {
        // Computes y[n] = alpha·(y[n-1] + x[n] - x[n-1]) with state starting at zero, so a
        // constant input decays toward 0.
        const double out = alpha * (previousOut + s - previousIn);
        previousIn = s;
        previousOut = out;
        s = static_cast<float>(out);
    }
}

double Rms(const std::vector<float>& samples, std::size_t begin, std::size_t end)
{
    // end is clamped to the size, and an empty or inverted range returns 0.
    end = std::min(end, samples.size());
    if (begin >= end) return 0;
    double sum = 0;
    for (std::size_t i = begin; i < end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

}  // namespace sonnavet::corpus
