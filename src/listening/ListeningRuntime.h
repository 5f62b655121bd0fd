#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "listening/History.h"
#include "listening/ListeningFeature.h"
#include "listening/MicrophoneNoteSource.h"

namespace sonnavet {

// The real program's "Listen to Me": the sound input heard on a thread of its
// own, and the practice history, opened with the first judged take so that a
// player who never listens never gets a database.
class ListeningRuntime {
public:
    struct Parts {
        MicrophoneNoteSource::OpenInput openInput;
        MicrophoneNoteSource::PostToUi post;
        std::function<std::int64_t()> stampNs;
        std::function<std::int64_t()> heardLatencyNs;
        std::string historyPath;   // empty: no place for a history is known
    };

    explicit ListeningRuntime(Parts parts);
    // Writes what the history still has queued (waiting a second at most).
    ~ListeningRuntime();
    ListeningRuntime(const ListeningRuntime&) = delete;
    ListeningRuntime& operator=(const ListeningRuntime&) = delete;

    ListeningServices& Services() { return services; }

private:
    void Record(const Take& take);
    std::string TakeProblem();

    std::string historyPath;
    MicrophoneNoteSource source;
    std::unique_ptr<History> history;
    std::mutex problemMutex;
    std::string problem;   // set on the history's thread, taken on the user interface's
    bool saidNoPlace = false;
    ListeningServices services;
};

}  // namespace sonnavet
