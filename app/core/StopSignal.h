#pragma once

#include "CoreExport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// The stop request of a tab's worker: the GUI thread raises it before
// joining, the worker checks it between device reads and waits on it
// between cycles, so a stop ends a pause at once.
class VANTORA_CORE_EXPORT StopSignal {
public:
    // Before a worker starts.
    void Reset();
    // Raises the request and wakes a waiting worker.
    void Request();
    bool IsRequested() const { return m_requested.load(); }
    // The flag itself, for code that only checks it.
    const std::atomic<bool>* Flag() const { return &m_requested; }

    // Both return true when the request came before the time was up.
    template <class Rep, class Period>
    bool WaitFor(const std::chrono::duration<Rep, Period>& time)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_wake.wait_for(lock, time, [this] { return m_requested.load(); });
    }
    template <class Clock, class Duration>
    bool WaitUntil(const std::chrono::time_point<Clock, Duration>& when)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_wake.wait_until(lock, when, [this] { return m_requested.load(); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_requested{false};
};
