/*
 * Gathers the synthesizer setup that FluidSynthMidiOut and OfflineSynth build on: choosing a
 * soundfont file, checking its RIFF layout before FluidSynth loads it, routing FluidSynth's log,
 * and making settings and a synthesizer. SoundFontProblem reads the file in two levels through
 * ReadChunks, first the chunks inside the sfbk form, then the tables inside the pdta list. It
 * reads nothing but chunk headers and LIST form types.
 */
#include "platform/fluidsynth/SynthSetup.h"

#include <array>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

namespace sonnavet {

namespace {

constexpr int kPolyphony = 32;
// Zero-based, so this is the tenth MIDI channel, the one General MIDI gives to drums.
constexpr int kDrumChannel = 9;

void LogToStderr(int level, const char* message, void*)
{
    // Registered only for the panic and error levels, so anything that is not panic is labelled
    // error.
    std::fprintf(stderr, "fluidsynth: %s: %s\n", level == FLUID_PANIC ? "panic" : "error", message);
}

}  // namespace

std::vector<std::string> SoundFontCandidates(const std::string& preferred)
{
    std::vector<std::string> candidates;
    if (!preferred.empty()) candidates.push_back(preferred);
    candidates.insert(candidates.end(), {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                         "/usr/share/sounds/sf2/TimGM6mb.sf2"});
    return candidates;
}

std::optional<std::string> FirstExistingFile(const std::vector<std::string>& candidates)
{
    for (const auto& path : candidates) {
        std::error_code error;
        // The error_code overload turns a permission or I/O failure into false instead of an
        // exception, so such a candidate is simply skipped.
        if (std::filesystem::is_regular_file(path, error)) return path;
    }
    return std::nullopt;
}

namespace {

struct Chunk {
    std::string id;
    std::uint32_t size = 0;
    std::uint64_t body = 0;   // offset of the chunk's data
};

std::uint32_t Le32(const char* p)
{
    // Casting each byte through unsigned char keeps bytes of 0x80 and above from sign-extending;
    // bytes 10 01 00 00 give 0x110, that is 272.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}

// The chunks between `begin` and `end`; false when one does not fit.
bool ReadChunks(std::ifstream& file, std::uint64_t begin, std::uint64_t end, std::vector<Chunk>* chunks)
{
    for (std::uint64_t at = begin; at < end;) {
        std::array<char, 8> header{};
        // The room for a header is checked first, so chunk.body never passes `end` and the size
        // check below cannot wrap.
        if (end - at < header.size() || !file.seekg(static_cast<std::streamoff>(at)) ||
            !file.read(header.data(), header.size()))
            return false;
        Chunk chunk{std::string(header.data(), 4), Le32(header.data() + 4), at + 8};
        if (chunk.size > end - chunk.body) return false;
        chunks->push_back(chunk);
        // For example a chunk at 12 with size 5 has its data at 20, and the next chunk starts at
        // 26.
        at = chunk.body + chunk.size + (chunk.size & 1u);   // chunks are padded to an even size
    }
    return true;
}

// The form type of a LIST chunk, or empty.
std::string ListType(std::ifstream& file, const Chunk& chunk)
{
    std::array<char, 4> type{};
    // The size check keeps the four-byte form type inside the chunk.
    if (chunk.id != "LIST" || chunk.size < 4 || !file.seekg(static_cast<std::streamoff>(chunk.body)) ||
        !file.read(type.data(), type.size()))
        return {};
    return std::string(type.data(), type.size());
}

}  // namespace

std::string SoundFontProblem(const std::string& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return "cannot be read";
    const auto fileSize = static_cast<std::uint64_t>(file.tellg());
    std::array<char, 12> riff{};
    if (!file.seekg(0) || !file.read(riff.data(), riff.size()) || std::memcmp(riff.data(), "RIFF", 4) != 0 ||
        std::memcmp(riff.data() + 8, "sfbk", 4) != 0)
        return "not a RIFF sfbk file";
    // The RIFF size counts the bytes after its 8-byte header, so a size field of 1000 means the
    // form ends at 1008 and the file must be at least that long.
    const std::uint64_t riffEnd = 8 + std::uint64_t{Le32(riff.data() + 4)};
    if (riffEnd > fileSize) return "cut short";

    std::vector<Chunk> lists;
    if (!ReadChunks(file, riff.size(), riffEnd, &lists)) return "a chunk runs past the end";
    const Chunk* pdta = nullptr;
    bool info = false, sdta = false;
    // When several lists share a type, the last pdta wins; the pointer stays valid because `lists`
    // is not changed after this loop.
    for (const Chunk& c : lists) {
        const std::string type = ListType(file, c);
        info = info || type == "INFO";
        sdta = sdta || type == "sdta";
        if (type == "pdta") pdta = &c;
    }
    if (!info || !sdta || !pdta) return "INFO, sdta or pdta list missing";

    std::vector<Chunk> tables;
    // The tables start after the four bytes of the form type, which ListType has proved lie inside
    // the chunk.
    if (!ReadChunks(file, pdta->body + 4, pdta->body + pdta->size, &tables)) return "a table runs past its list";
    // Each table holds whole records, the last one a terminal record.
    struct Table {
        const char* id;
        std::uint32_t recordSize;
    };
    for (const Table t : {Table{"phdr", 38}, Table{"pbag", 4}, Table{"pmod", 10}, Table{"pgen", 4}, Table{"inst", 22},
                          Table{"ibag", 4}, Table{"imod", 10}, Table{"igen", 4}, Table{"shdr", 46}}) {
        const auto it = std::find_if(tables.begin(), tables.end(), [&](const Chunk& c) { return c.id == t.id; });
        if (it == tables.end()) return std::string("table ") + t.id + " missing";
        // A phdr of 76 bytes holds two records and passes; one of 75 bytes fails, and so does an
        // empty table, which has no room for a terminal record.
        if (it->size % t.recordSize != 0 || it->size < t.recordSize)
            return std::string("table ") + t.id + " is not whole records";
    }
    return {};
}

void QuietFluidSynthLog()
{
    static std::once_flag once;
    // call_once registers the functions once, even when several threads call this together.
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, LogToStderr, nullptr);
        fluid_set_log_function(FLUID_ERR, LogToStderr, nullptr);
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

FluidSettingsPtr NewSynthSettings()
{
    FluidSettingsPtr settings(new_fluid_settings());
    if (!settings) return settings;
    fluid_settings_setnum(settings.get(), "synth.sample-rate", kSynthSampleRate);
    fluid_settings_setint(settings.get(), "synth.polyphony", kPolyphony);
    fluid_settings_setint(settings.get(), "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(settings.get(), "synth.reverb.active", 0);
    fluid_settings_setint(settings.get(), "synth.chorus.active", 0);
    return settings;
}

FluidSynthPtr NewSynth(fluid_settings_t* settings)
{
    FluidSynthPtr synth(new_fluid_synth(settings));
    if (synth) {
        // The channel type alone keeps the drum bank that channel 9 starts with.
        fluid_synth_set_channel_type(synth.get(), kDrumChannel, CHANNEL_TYPE_MELODIC);
        // Selecting bank 0 as well gives channel 9 the same melodic presets the other channels
        // play.
        fluid_synth_bank_select(synth.get(), kDrumChannel, 0);
    }
    return synth;
}

bool LoadSoundFont(fluid_synth_t* synth, const std::string& path)
{
    // Any result other than FLUID_FAILED is the new font's id, which no caller here keeps.
    return fluid_synth_sfload(synth, path.c_str(), 0) != FLUID_FAILED;
}

}  // namespace sonnavet
