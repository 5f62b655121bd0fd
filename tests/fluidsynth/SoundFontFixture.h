#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace sonnavet::test {

inline std::string RiffChunk(const std::string& id, const std::string& data)
{
    std::string chunk = id;
    const auto size = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) chunk += static_cast<char>((size >> (8 * i)) & 0xFF);
    chunk += data;
    if (data.size() % 2) chunk += '\0';
    return chunk;
}

// A soundfont whose chunks are all in place, with tables of whole records,
// but whose presets point nowhere: it passes the quick look at Open and fails
// when FluidSynth loads it. `recordPadding` bytes added to the preset table
// break its records.
inline std::string UnloadableSoundFont(int recordPadding = 0)
{
    auto zeros = [](std::size_t n) { return std::string(n, '\0'); };
    const std::string info = "INFO" + RiffChunk("ifil", std::string("\x02\0\x01\0", 4)) + RiffChunk("INAM", "test");
    const std::string sdta = "sdta" + RiffChunk("smpl", zeros(128));
    const std::string pdta = "pdta" + RiffChunk("phdr", zeros(2 * 38 + recordPadding)) + RiffChunk("pbag", zeros(8)) +
                             RiffChunk("pmod", zeros(10)) + RiffChunk("pgen", zeros(4)) + RiffChunk("inst", zeros(44)) +
                             RiffChunk("ibag", zeros(8)) + RiffChunk("imod", zeros(10)) + RiffChunk("igen", zeros(4)) +
                             RiffChunk("shdr", zeros(92));
    return RiffChunk("RIFF", "sfbk" + RiffChunk("LIST", info) + RiffChunk("LIST", sdta) + RiffChunk("LIST", pdta));
}

// The first `bytes` bytes of a file, as a download cut short leaves it.
inline std::string FirstBytesOf(const std::string& path, std::size_t bytes)
{
    std::ifstream file(path, std::ios::binary);
    std::string head(bytes, '\0');
    file.read(head.data(), static_cast<std::streamsize>(bytes));
    head.resize(static_cast<std::size_t>(file.gcount()));
    return head;
}

}  // namespace sonnavet::test
