/*
 * Keeps judged takes in a SQLite file that only one worker thread touches. Add and Close run on
 * the caller's thread and share only mutex_, wake_, queue_, closing_, off_ and closeDeadline_ with
 * the writer. Run pops one take at a time, opens the database on the first take (making folders,
 * creating the file, running migrations), and writes each take in its own transaction. Every
 * failure ends in Fail, which turns the history off for good, drops the queue and reports once.
 * SQLite's busy handler bounds each wait for another program's lock by busyTimeout and, once
 * closing, by the close deadline.
 */
#include "listening/History.h"

#include "platform/profile/XdgPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sonnavet {
namespace {

// Owner-only permissions: the folders are readable, writable and enterable by the user alone, and
// the file is readable and writable by the user alone.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
// How often a writer waiting for another program's lock tries again.
constexpr std::chrono::milliseconds kBusyStep {5};
// Ends every failure sentence.
const char* const kNotRecorded = ", so this session's practice is not recorded.";

// Every mode other than Play is stored as "Sing Alone"; both names match the CHECK list of the
// takes table.
const char* StepName(JudgeMode step) { return step == JudgeMode::Play ? "Play" : "Sing Alone"; }

// These names match the verdict CHECK list. Missed leaves the switch, so the function returns on
// every path.
const char* VerdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Right: return "right";
    case Verdict::Early: return "early";
    case Verdict::Late: return "late";
    case Verdict::Wrong: return "wrong";
    case Verdict::Missed: break;
    }
    return "missed";
}

std::string UtcText(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    // Splits the milliseconds so the remainder is always 0 to 999, also before the epoch. For
    // example, ms = -1500 gives ms / 1000 = -1 and ms % 1000 = -500, so seconds becomes -2 and
    // millis 500, which is 1.5 s before the epoch.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    const int millis = static_cast<int>((ms % 1000 + 1000) % 1000);
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

// Built by hand. A comma goes in only once something follows the opening bracket, so an empty
// melody gives "[]".
std::string MelodyJson(const std::vector<MelodyNote>& melody)
{
    std::string json = "[";
    for (const MelodyNote& note : melody) {
        if (json.size() > 1) json += ",";
        json += "{\"midi\":" + std::to_string(note.midi) + ",\"start\":" + std::to_string(note.start) +
                ",\"length\":" + std::to_string(note.length) + "}";
    }
    return json + "]";
}

// Creates the missing folders of `folder`, each private to the user.
bool MakeFolders(const std::string& folder)
{
    // Makes each parent in turn: for "/a/b/c" it makes "/a" and then "/a/b". EEXIST is accepted,
    // so parents that are already there do no harm.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        if (::mkdir(folder.substr(0, slash).c_str(), kFolderMode) != 0 && errno != EEXIST) return false;
    }
    if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // EEXIST is also returned when a plain file has the folder's name, so the result is checked to
    // be a directory.
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Owns one prepared statement and finalizes it on scope exit. The prepare result is kept, so
// callers check Code() before using Get().
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { code_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int Code() const { return code_; }
    sqlite3_stmt* Get() const { return statement_; }
    // Runs to completion; SQLITE_DONE on success.
    int Run()
    {
        // A statement that failed to prepare returns its prepare code unchanged.
        if (code_ != SQLITE_OK) return code_;
        int code;
        while ((code = sqlite3_step(statement_)) == SQLITE_ROW) {
        }
        // The reset lets the same statement be bound again and run once more, which the loop over
        // the notes relies on. Bindings are not cleared, so each run rebinds every column.
        sqlite3_reset(statement_);
        return code;
    }

private:
    sqlite3_stmt* statement_ = nullptr;
    int code_ = SQLITE_OK;
};

int Exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

void RollBack(sqlite3* db)
{
    // Rolls back only while a transaction is open, so it does nothing after a failed BEGIN or
    // after SQLite has already rolled back on its own.
    if (sqlite3_get_autocommit(db) == 0) Exec(db, "ROLLBACK");
}

}  // namespace

// Built once. Versions must rise in list order: Open takes the last entry as the latest version
// and skips every entry at or below the file's version.
const std::vector<HistoryMigration>& HistoryMigrations()
{
    // Version 1: takes and their judged notes.
    static const std::vector<HistoryMigration> migrations = {
        {1, R"sql(
CREATE TABLE takes (
    id INTEGER PRIMARY KEY,
    taken_at TEXT NOT NULL,         -- UTC, ISO 8601 with milliseconds: 2025-03-01T18:04:05.123Z
    step TEXT NOT NULL CHECK (step IN ('Play', 'Sing Alone')),
    tempo INTEGER NOT NULL,         -- beats per minute
    melody TEXT NOT NULL,           -- JSON: [{"midi":52,"start":0,"length":4}, ...] in sixteenths
    extra INTEGER NOT NULL          -- notes heard in the bar but taken for no melody note
);
CREATE INDEX takes_taken_at ON takes (taken_at);
CREATE TABLE notes (
    take_id INTEGER NOT NULL REFERENCES takes (id) ON DELETE CASCADE,
    position INTEGER NOT NULL,      -- 0 for the melody's first note
    expected_note INTEGER NOT NULL, -- MIDI note number
    played_note INTEGER,            -- MIDI note number; NULL when missed
    cents REAL,                     -- played note's deviation; NULL when missed
    onset_error_ms REAL,            -- played minus expected, negative when early; NULL when missed
    verdict TEXT NOT NULL CHECK (verdict IN ('right', 'early', 'late', 'wrong', 'missed')),
    octave INTEGER NOT NULL CHECK (octave IN (0, 1)),  -- wrong by one or two octaves
    PRIMARY KEY (take_id, position)
) WITHOUT ROWID;
)sql"},
    };
    return migrations;
}

History::History(HistoryOptions options, FailureCallback onFailure)
    : options_(std::move(options)), onFailure_(std::move(onFailure))
{
    // Started in the constructor. From then on only this thread uses db_ and busySince_.
    writer_ = std::thread([this] { Run(); });
}

// Close is idempotent through closing_, so an earlier explicit Close makes this a no-op.
History::~History() { Close(); }

void History::Add(Take take)
{
    {
        const std::lock_guard lock(mutex_);
        // Once the history is off or closing, takes are dropped, so the queue cannot grow after a
        // failure.
        if (off_ || closing_) return;
        queue_.push_back(std::move(take));
    }
    wake_.notify_one();
}

void History::Close()
{
    {
        const std::lock_guard lock(mutex_);
        if (closing_) return;
        closing_ = true;
        // The deadline counts from the Close call. Both Run and WaitForLock check it.
        closeDeadline_ = std::chrono::steady_clock::now() + options_.busyTimeout;
    }
    wake_.notify_one();
    // Blocks until the writer has finished. A second call returns at the closing_ check without
    // joining.
    writer_.join();
}

void History::Run()
{
    for (;;) {
        Take take;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            // Reached only with closing_ set and nothing queued, so the writer ends. While takes
            // remain, it keeps writing even after closing.
            if (queue_.empty()) break;
            // Checked before each take. A write already under way finishes or gives up through the
            // busy handler, which also honours this deadline.
            if (closing_ && std::chrono::steady_clock::now() >= closeDeadline_) {
                queue_.clear();  // out of time: quitting must not wait for a stuck disk
                break;
            }
            take = std::move(queue_.front());
            queue_.pop_front();
        }
        // Every false return of Open has already called Fail, which sets off_ and clears the
        // queue. Write's result is not needed for the same reason.
        if (db_ == nullptr && !Open()) continue;
        Write(take);
    }
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool History::Open()
{
    const std::string& path = options_.path;
    // ChooseHistoryPath gives an empty path when no home folder is known; a relative path is
    // refused too.
    if (path.empty() || path.front() != '/') {
        Fail(HistoryProblem::Unwritable,
             std::string("The practice history cannot be kept: no home folder is known") + kNotRecorded);
        return false;
    }
    // Everything before the last slash, but at least "/". For
    // "/home/u/.local/share/sonnavet/history.sqlite" this is "/home/u/.local/share/sonnavet"; for
    // "/h.sqlite", rfind gives 0 and the folder is "/".
    const std::string folder = path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
    if (!MakeFolders(folder)) {
        Fail(HistoryProblem::Unwritable, "The folder " + folder + " for the practice history cannot be made" +
                                             kNotRecorded);
        return false;
    }
    // A new file is private from the start; an existing one is left as it is.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    // O_EXCL makes the open fail with EEXIST when the file is already there, and that file is then
    // used as it is. Any other errno means the file cannot be made.
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        Fail(HistoryProblem::Unwritable, "The practice history " + path + " cannot be written" + kNotRecorded);
        return false;
    }

    // Opened without SQLITE_OPEN_CREATE: the file exists by now with private permissions, so
    // SQLite never creates it with its own mode.
    if (const int code = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr); code != SQLITE_OK) {
        FailWithCode(code, "opened");
        return false;
    }
    // With extended codes on, FailWithCode masks to the primary code.
    sqlite3_extended_result_codes(db_, 1);
    // Installed before the first statement that may have to wait on another program's lock.
    sqlite3_busy_handler(db_, OnBusy, this);
    // SQLite may open the file read-only when writing is not allowed. This is caught here rather
    // than at the first write.
    if (sqlite3_db_readonly(db_, "main") == 1) {
        FailWithCode(SQLITE_READONLY, "written");
        return false;
    }
    // Foreign keys are off by default on each connection; the ON DELETE CASCADE from takes to
    // notes needs them.
    if (const int code = Exec(db_, "PRAGMA foreign_keys = ON"); code != SQLITE_OK) {
        FailWithCode(code, "opened");
        return false;
    }

    const auto readVersion = [this](int& version) {
        Statement statement(db_, "PRAGMA user_version");
        if (statement.Code() != SQLITE_OK) return statement.Code();
        const int code = sqlite3_step(statement.Get());
        if (code != SQLITE_ROW) return code;
        version = sqlite3_column_int(statement.Get(), 0);
        return SQLITE_OK;
    };
    int version = 0;
    if (const int code = readVersion(version); code != SQLITE_OK) {
        FailWithCode(code, "read");
        return false;
    }
    // An empty migration list gives 0, so any file still at user_version 0 (a fresh one, for
    // example) is taken as current.
    const int latest = options_.migrations.empty() ? 0 : options_.migrations.back().version;
    if (version > latest) {
        Fail(HistoryProblem::NewerVersion, "The practice history " + path +
                                               " comes from a newer version of The Sonnavet and is left as it is" +
                                               kNotRecorded);
        return false;
    }
    if (version == latest) return true;

    // Each step runs only if the file still has the version before it, all in one
    // transaction: another instance may have updated the file meanwhile, and a
    // failure leaves the file as it was.
    if (const int code = Exec(db_, "BEGIN IMMEDIATE"); code != SQLITE_OK) {
        FailWithCode(code, "updated");
        return false;
    }
    // Read again under the write lock that BEGIN IMMEDIATE holds. If another instance moved the
    // file from 0 to 1 after the first read, this gives 1 and migration 1 is skipped.
    int code = readVersion(version);
    for (const HistoryMigration& migration : options_.migrations) {
        if (code != SQLITE_OK) break;
        if (migration.version <= version) continue;
        code = Exec(db_, migration.sql);
        // The version number changes inside the same transaction as the schema, so the two always
        // commit or roll back together.
        if (code == SQLITE_OK) code = Exec(db_, "PRAGMA user_version = " + std::to_string(migration.version));
    }
    if (code == SQLITE_OK) code = Exec(db_, "COMMIT");
    if (code != SQLITE_OK) {
        // Taken before the rollback, whose own result would replace the connection's last error.
        code = sqlite3_extended_errcode(db_);
        RollBack(db_);
        FailWithCode(code, "updated for this version of The Sonnavet");
        return false;
    }
    return true;
}

bool History::Write(const Take& take)
{
    const auto fail = [this](int code) {
        // A code of SQLITE_OK is replaced with the connection's latest extended error code.
        code = code == SQLITE_OK ? sqlite3_extended_errcode(db_) : code;
        RollBack(db_);
        FailWithCode(code, "written");
        return false;
    };
    // BEGIN IMMEDIATE takes the write lock up front, so any wait for another writer happens here
    // through the busy handler. The take and all its notes are then committed together or not at
    // all.
    if (const int code = Exec(db_, "BEGIN IMMEDIATE"); code != SQLITE_OK) return fail(code);

    Statement takeRow(db_, "INSERT INTO takes (taken_at, step, tempo, melody, extra) VALUES (?, ?, ?, ?, ?)");
    if (takeRow.Code() != SQLITE_OK) return fail(takeRow.Code());
    // SQLITE_TRANSIENT makes SQLite copy the temporary string, which dies at the end of this
    // statement. The step and verdict names are literals, so they are bound as SQLITE_STATIC.
    sqlite3_bind_text(takeRow.Get(), 1, UtcText(take.takenAt).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(takeRow.Get(), 2, StepName(take.step), -1, SQLITE_STATIC);
    sqlite3_bind_int(takeRow.Get(), 3, take.tempo);
    sqlite3_bind_text(takeRow.Get(), 4, MelodyJson(take.melody).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(takeRow.Get(), 5, take.judgement.extra);
    if (const int code = takeRow.Run(); code != SQLITE_DONE) return fail(code);
    // The rowid is the new take's id, because id is an INTEGER PRIMARY KEY.
    const sqlite3_int64 takeId = sqlite3_last_insert_rowid(db_);

    Statement noteRow(db_,
                      "INSERT INTO notes (take_id, position, expected_note, played_note, cents, onset_error_ms, "
                      "verdict, octave) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    if (noteRow.Code() != SQLITE_OK) return fail(noteRow.Code());
    // The position is the index in judgement.notes, so the first judged note is stored as 0.
    for (std::size_t position = 0; position < take.judgement.notes.size(); ++position) {
        const JudgedNote& note = take.judgement.notes[position];
        sqlite3_stmt* row = noteRow.Get();
        sqlite3_bind_int64(row, 1, takeId);
        sqlite3_bind_int64(row, 2, static_cast<sqlite3_int64>(position));
        sqlite3_bind_int(row, 3, note.expected.midi);
        if (note.played) {
            sqlite3_bind_int(row, 4, note.played->midi);
            sqlite3_bind_double(row, 5, note.played->cents);
            sqlite3_bind_double(row, 6, note.onsetErrorMs);
        } else {
            // For a missed note, the played note, cents and onset error are stored as NULL.
            for (int column = 4; column <= 6; ++column) sqlite3_bind_null(row, column);
        }
        sqlite3_bind_text(row, 7, VerdictName(note.verdict), -1, SQLITE_STATIC);
        sqlite3_bind_int(row, 8, note.octave ? 1 : 0);
        if (const int code = noteRow.Run(); code != SQLITE_DONE) return fail(code);
    }
    if (const int code = Exec(db_, "COMMIT"); code != SQLITE_OK) return fail(code);
    return true;
}

void History::FailWithCode(int code, const std::string& doing)
{
    const std::string& path = options_.path;
    // Masked to the primary code, so an extended code such as SQLITE_BUSY_SNAPSHOT is handled as
    // SQLITE_BUSY.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        Fail(HistoryProblem::Locked,
             "The practice history " + path + " is locked by another program" + kNotRecorded);
        return;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        Fail(HistoryProblem::Corrupt, "The practice history " + path +
                                          " is damaged or is no practice history, and is left as it is" + kNotRecorded);
        return;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_IOERR:
        Fail(HistoryProblem::Unwritable, "The practice history " + path + " cannot be written" + kNotRecorded);
        return;
    case SQLITE_FULL:
        Fail(HistoryProblem::Unwritable,
             "The practice history " + path + " cannot be written: the disk is full" + kNotRecorded);
        return;
    default:
        // `doing` names the step that failed, and sqlite3_errstr gives SQLite's own text for the
        // code.
        Fail(HistoryProblem::Other, "The practice history " + path + " cannot be " + doing + " (" +
                                        sqlite3_errstr(code) + ")" + kNotRecorded);
        return;
    }
}

void History::Fail(HistoryProblem problem, const std::string& sentence)
{
    {
        const std::lock_guard lock(mutex_);
        // Only the first failure gets past this check and is reported. Setting off_ under the lock
        // stops Add from queueing more takes.
        if (off_) return;
        off_ = true;
        queue_.clear();
    }
    // Fail runs on the writer thread, so closing db_ here keeps the database the writer's alone.
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
    // Called outside the lock, from the writer thread.
    if (onFailure_) onFailure_(HistoryFailure {problem, sentence});
}

bool History::WaitForLock(int attempt)
{
    const auto now = std::chrono::steady_clock::now();
    // SQLite passes attempt 0 on the first call of each wait, so the timeout counts per wait. For
    // example, with a busyTimeout of 1000 ms this sleeps in 5 ms steps until 1000 ms after attempt
    // 0, then returns false and SQLite gives up with SQLITE_BUSY.
    if (attempt == 0) busySince_ = now;
    if (options_.busyObserver) options_.busyObserver();
    auto deadline = busySince_ + options_.busyTimeout;
    {
        const std::lock_guard lock(mutex_);
        // While closing, the wait ends at whichever deadline comes first.
        if (closing_) deadline = std::min(deadline, closeDeadline_);
    }
    if (now >= deadline) return false;
    // The last sleep is shortened so it never runs past the deadline.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kBusyStep, deadline - now));
    return true;
}

int History::OnBusy(void* history, int attempt)
{
    // A nonzero return tells SQLite to try the lock again; zero makes the statement fail as busy.
    return static_cast<History*>(history)->WaitForLock(attempt) ? 1 : 0;
}

std::string ChooseHistoryPath(const char* xdgDataHome, const char* home, const std::function<std::string()>& passwdHome)
{
    return ChooseXdgPath(xdgDataHome, home, passwdHome, "/.local/share", "/sonnavet/history.sqlite");
}

std::string DefaultHistoryPath()
{
    return ChooseHistoryPath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), PasswdHome);
}

}  // namespace sonnavet
