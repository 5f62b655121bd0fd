/*
 * Writes samples as a mono 16-bit PCM WAV file: a 44-byte RIFF header, then little-endian samples.
 */
#include "bench/corpus/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace sonnavet::corpus {

namespace {

void Put(std::string& out, std::uint32_t value, int bytes)
{
    // Writes the bytes little-endian, low byte first, so 0x0102 over two bytes becomes 0x02, 0x01.
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

bool WriteMonoWav(const std::string& path, const std::vector<float>& samples, int sampleRate)
{
    const auto dataBytes = static_cast<std::uint32_t>(2 * samples.size());
    std::string out = "RIFF";
    // The RIFF size counts everything after these eight bytes: 36 header bytes plus the data.
    Put(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    Put(out, 16, 4);
    Put(out, 1, 2);   // PCM
    Put(out, 1, 2);   // mono
    Put(out, static_cast<std::uint32_t>(sampleRate), 4);
    // The byte rate is two bytes per mono frame.
    Put(out, static_cast<std::uint32_t>(2 * sampleRate), 4);
    Put(out, 2, 2);
    Put(out, 16, 2);
    out += "data";
    Put(out, dataBytes, 4);
    out.reserve(out.size() + dataBytes);
    for (float s : samples) {
        // Samples are clamped to [-1, 1] and scaled by 32767, so output stays within ±32767.
        const auto value = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
        Put(out, static_cast<std::uint16_t>(value), 2);
    }
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    // The stream state reports any open or write failure as false.
    return static_cast<bool>(file);
}

}  // namespace sonnavet::corpus
