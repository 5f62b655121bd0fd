/*
 * Builds the ListeningServices the feature uses from the microphone note source, the clock
 * callbacks and two lambdas that call back into this object. The history is created on the first
 * recorded take, not at startup. Failures reported on the history's thread are stored in `problem`
 * under problemMutex, and TakeProblem hands each one out once.
 */
#include "listening/ListeningRuntime.h"

#include <chrono>
#include <utility>

namespace sonnavet {

ListeningRuntime::ListeningRuntime(Parts parts)
    : historyPath(std::move(parts.historyPath)),
      source(std::move(parts.openInput), std::move(parts.post)),
      services{source, std::move(parts.stampNs), std::move(parts.heardLatencyNs),
               [] { return std::chrono::system_clock::now(); }, [this](const Take& take) { Record(take); },
               [this] { return TakeProblem(); }}
{
}

ListeningRuntime::~ListeningRuntime()
{
    // The worker thread is joined here, before the history is closed.
    source.Stop();
    if (history) history->Close();
}

void ListeningRuntime::Record(const Take& take)
{
    if (!history) {
        if (historyPath.empty()) {
            std::lock_guard lock(problemMutex);
            // saidNoPlace keeps this sentence to one report; later takes are dropped without a
            // word.
            if (!saidNoPlace) problem = "No home folder is known, so this session's practice is not recorded.";
            saidNoPlace = true;
            return;
        }
        HistoryOptions options;
        options.path = historyPath;
        history = std::make_unique<History>(std::move(options), [this](const HistoryFailure& failure) {
            std::lock_guard lock(problemMutex);
            problem = failure.sentence;
        });
    }
    history->Add(take);
}

std::string ListeningRuntime::TakeProblem()
{
    std::lock_guard lock(problemMutex);
    return std::exchange(problem, std::string());
}

}  // namespace sonnavet
