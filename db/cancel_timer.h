#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace db {

class Database;

/// The watchdog of one database's run: a thread of its own waits until the moment given and
/// then cancels the database's work (Database::cancel), unless this goes first. Going, it
/// wakes the thread and joins it.
class CancelTimer {
public:
    using Clock = std::chrono::steady_clock;

    CancelTimer(Database& database, Clock::time_point at);
    ~CancelTimer() = default;
    CancelTimer(const CancelTimer&) = delete;
    CancelTimer& operator=(const CancelTimer&) = delete;

    /// The moment came and the database was cancelled.
    [[nodiscard]] bool fired() const noexcept { return m_fired.load(); }

private:
    void wait(const std::stop_token& stop);

    Database& m_database;
    Clock::time_point m_at;
    std::atomic<bool> m_fired{false};
    std::mutex m_lock;
    std::condition_variable_any m_wake;
    std::jthread m_thread;  // last: it goes first, asked to stop and joined
};

}  // namespace db
