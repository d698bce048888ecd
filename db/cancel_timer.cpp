#include "cancel_timer.h"

#include "connection.h"

namespace db {

CancelTimer::CancelTimer(Database& database, Clock::time_point at)
    : m_database(database),
      m_at(at),
      m_thread([this](const std::stop_token& stop) { wait(stop); }) {}

void CancelTimer::wait(const std::stop_token& stop) {
    std::unique_lock lock(m_lock);
    // True only when asked to stop before the moment: a spurious wake waits on.
    if (m_wake.wait_until(lock, stop, m_at, [] { return false; }) || stop.stop_requested()) return;
    m_fired.store(true);
    m_database.cancel();
}

}  // namespace db
