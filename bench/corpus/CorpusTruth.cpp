/*
 * Saves the ground truth of each take to a line-based text file and reads it back. WriteTruth
 * writes each take as a "take" line, followed by its "note" lines and then its "extra" lines.
 * ReadTruth adds each note or extra to the most recent take, so a take line must come before its
 * notes. Each field is a whitespace-free key=value token. The planted names table turns the enum
 * into text and back by position.
 */
#include "bench/corpus/CorpusTruth.h"

#include <array>
#include <fstream>
#include <map>
#include <sstream>

namespace sonnavet::corpus {

namespace {

// The order must follow the Planted enum, because PlantedName indexes this table by the enum's
// value and ReadTruth casts a matched index back to the enum.
constexpr std::array<const char*, 6> kPlantedNames{"right", "early", "late", "wrong", "octave", "missed"};

using Fields = std::map<std::string, std::string>;

// Reads the remaining tokens and splits each one at its first '=', so "a=b=c" gives key "a" and
// value "b=c". Tokens without '=' are dropped, and a repeated key keeps its last value.
Fields Split(std::istringstream& line)
{
    Fields fields;
    std::string item;
    while (line >> item) {
        const auto eq = item.find('=');
        if (eq != std::string::npos) fields[item.substr(0, eq)] = item.substr(eq + 1);
    }
    return fields;
}

}  // namespace

const char* PlantedName(Planted planted)
{
    return kPlantedNames[static_cast<std::size_t>(planted)];
}

bool WriteTruth(const std::string& path, const std::vector<TakeTruth>& takes)
{
    std::ofstream out(path);
    out << "# One take per 'take' line, then its melody notes and the extra notes played.\n"
           "# Times in ms from the file's start (the first count-in click).\n";
    for (const auto& t : takes) {
        out << "take name=" << t.name << " file=" << t.file << " condition=" << t.condition
            << " mode=" << (t.sung ? "sing" : "play") << " room=" << (t.room ? "yes" : "no") << " program=" << t.program << " tempo=" << t.tempo
            << " sixteenth_ms=" << t.sixteenthMs << " seed=" << t.seed << "\n";
        for (const auto& n : t.notes) {
            out << "note step=" << n.step << " expected_midi=" << n.expectedMidi << " expected_ms=" << n.expectedMs
                << " planted=" << PlantedName(n.planted);
            // Missed notes leave out the played fields, so ReadTruth's number() reads them back as
            // 0.
            if (n.planted != Planted::Missed) out << " played_midi=" << n.playedMidi << " played_ms=" << n.playedMs;
            out << "\n";
        }
        for (const auto& e : t.extras) out << "extra midi=" << e.midi << " ms=" << e.ms << "\n";
    }
    out.flush();
    // The stream state after the flush makes an open or write failure return false.
    return static_cast<bool>(out);
}

bool ReadTruth(const std::string& path, std::vector<TakeTruth>* takes, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    // On a later failure, the takes parsed so far stay in the vector.
    takes->clear();
    std::string text;
    int lineNumber = 0;
    while (std::getline(in, text)) {
        ++lineNumber;
        // Skips blank lines and '#' lines, including the header that WriteTruth writes.
        if (text.empty() || text[0] == '#') continue;
        std::istringstream line(text);
        std::string kind;
        line >> kind;
        const Fields f = Split(line);
        // A missing key gives 0. Text that is not a number makes stod throw, and the catch below
        // reports that line. Callers truncate the result to an integer, so "tempo=120.9" becomes
        // 120.
        auto number = [&](const char* key) { return f.count(key) ? std::stod(f.at(key)) : 0.0; };
        try {
            if (kind == "take") {
                TakeTruth t;
                // at() throws when a required key is missing, so the whole line counts as
                // malformed.
                t.name = f.at("name");
                t.file = f.at("file");
                t.condition = f.at("condition");
                t.sung = f.at("mode") == "sing";
                t.room = f.at("room") == "yes";
                t.program = static_cast<int>(number("program"));
                t.tempo = static_cast<int>(number("tempo"));
                t.sixteenthMs = static_cast<int>(number("sixteenth_ms"));
                t.seed = static_cast<unsigned>(number("seed"));
                takes->push_back(t);
            } else if ((kind == "note" || kind == "extra") && !takes->empty()) {
                if (kind == "extra") {
                    takes->back().extras.push_back({static_cast<int>(number("midi")), number("ms")});
                    continue;
                }
                TruthNote n;
                n.step = static_cast<int>(number("step"));
                n.expectedMidi = static_cast<int>(number("expected_midi"));
                n.expectedMs = number("expected_ms");
                bool known = false;
                // The names are distinct, so at most one matches even though the loop does not
                // stop early.
                for (std::size_t i = 0; i < kPlantedNames.size(); ++i)
                    if (f.at("planted") == kPlantedNames[i]) {
                        n.planted = static_cast<Planted>(i);
                        known = true;
                    }
                if (!known) throw std::invalid_argument("planted");
                n.playedMidi = static_cast<int>(number("played_midi"));
                n.playedMs = number("played_ms");
                takes->back().notes.push_back(n);
            } else {
                throw std::invalid_argument(kind);
            }
        } catch (const std::exception&) {
            *error = path + ":" + std::to_string(lineNumber) + ": cannot read '" + text + "'";
            return false;
        }
    }
    return true;
}

}  // namespace sonnavet::corpus
