/*
 * Builds WAV files in memory for the audio tests. WavBytes writes the given raw sample words
 * little-endian, then puts a RIFF header with a 16-byte fmt chunk and a data chunk in front of
 * them, writing every field through PutLe. FloatBits and Pcm16 turn float samples into the words
 * it expects.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sonnavet::test {

inline void PutLe(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A WAV file's bytes: `format` 1 (PCM) or 3 (float), the samples given as
// raw little-endian words of `bits`.
inline std::string WavBytes(int format, int channels, int rate, int bits, const std::vector<std::uint32_t>& samples)
{
    std::string data;
    for (std::uint32_t s : samples) PutLe(data, s, bits / 8);
    std::string out = "RIFF";
    // The RIFF size counts every byte after this field: 4 for WAVE, 24 for the fmt chunk with its
    // header, and 8 for the data header, so 36 plus the sample bytes.
    PutLe(out, static_cast<std::uint32_t>(36 + data.size()), 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);
    PutLe(out, static_cast<std::uint32_t>(format), 2);
    PutLe(out, static_cast<std::uint32_t>(channels), 2);
    PutLe(out, static_cast<std::uint32_t>(rate), 4);
    // For example, 8000 Hz mono at 16 bits gives 16000 bytes a second, and the next field gives a
    // frame size of 2.
    PutLe(out, static_cast<std::uint32_t>(rate * channels * bits / 8), 4);
    PutLe(out, static_cast<std::uint32_t>(channels * bits / 8), 2);
    PutLe(out, static_cast<std::uint32_t>(bits), 2);
    out += "data";
    PutLe(out, static_cast<std::uint32_t>(data.size()), 4);
    return out + data;
}

inline std::uint32_t FloatBits(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Scales to signed 16 bits and keeps the two's-complement bits, so 0.5 gives 16384 (0x4000) and
// -0.25 gives -8192, stored as 0xE000.
inline std::uint32_t Pcm16(float f) { return static_cast<std::uint16_t>(static_cast<std::int16_t>(f * 32768.0f)); }

}  // namespace sonnavet::test
