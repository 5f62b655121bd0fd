#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "listening/Take.h"

struct sqlite3;

namespace sonnavet {

enum class HistoryProblem { Locked, Corrupt, Unwritable, NewerVersion, Other };

// Why the history was turned off: `sentence` is meant for the player.
struct HistoryFailure {
    HistoryProblem problem = HistoryProblem::Other;
    std::string sentence;
};

// One step of the database's schema: brings a file of version - 1 to `version`.
struct HistoryMigration {
    int version = 0;
    std::string sql;
};

// The program's migrations, versions 1, 2, ... in order.
const std::vector<HistoryMigration>& HistoryMigrations();

struct HistoryOptions {
    std::string path;
    // How long a write waits for another program's lock before history is turned off.
    std::chrono::milliseconds busyTimeout {1000};
    std::vector<HistoryMigration> migrations = HistoryMigrations();
    // Called on the writer thread each time it waits for a lock (for tests).
    std::function<void()> busyObserver;
};

// The practice history: a SQLite database of every judged note. Writing happens
// on a thread of its own, so the caller never waits for the disk or a lock. The
// file is opened (and its folders made) with the first take. When it cannot be
// opened or written (locked, damaged, unwritable, of a newer version), the
// failure callback is called once, from the writer thread, and the history stays
// off for the rest of the run; the file is never deleted or replaced.
class History {
public:
    using FailureCallback = std::function<void(const HistoryFailure&)>;

    History(HistoryOptions options, FailureCallback onFailure);
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Queues a take and returns at once; dropped when the history is off.
    void Add(Take take);
    // Writes what is queued and stops the writer. Waits at most about one
    // busy timeout for a locked file; what is left then is dropped.
    void Close();

private:
    void Run();
    bool Open();
    bool Write(const Take& take);
    void Fail(HistoryProblem problem, const std::string& sentence);
    void FailWithCode(int code, const std::string& doing);
    // SQLite's busy handler: waits for another program's lock up to the timeout.
    static int OnBusy(void* history, int attempt);
    bool WaitForLock(int attempt);

    HistoryOptions options_;
    FailureCallback onFailure_;
    sqlite3* db_ = nullptr;   // the writer thread's only

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Take> queue_;
    bool closing_ = false;
    bool off_ = false;
    std::chrono::steady_clock::time_point closeDeadline_;

    std::chrono::steady_clock::time_point busySince_;   // the writer thread's only
    std::thread writer_;
};

// Where the history lives: $XDG_DATA_HOME/sonnavet/history.sqlite when
// XDG_DATA_HOME is absolute, else ~/.local/share/sonnavet/history.sqlite (the
// home folder from HOME, else the password database). Empty when there is none.
std::string ChooseHistoryPath(const char* xdgDataHome, const char* home,
                              const std::function<std::string()>& passwdHome);
std::string DefaultHistoryPath();

}  // namespace sonnavet
