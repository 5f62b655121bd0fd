#pragma once

#include <string>
#include <vector>

namespace sonnavet::corpus {

// Writes mono samples (-1..1, clipped) as a 16-bit PCM WAV file. False when
// the file cannot be written.
bool WriteMonoWav(const std::string& path, const std::vector<float>& samples, int sampleRate);

}  // namespace sonnavet::corpus
