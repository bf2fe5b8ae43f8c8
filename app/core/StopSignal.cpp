#include "StopSignal.h"

void StopSignal::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requested = false;
}

void StopSignal::Request()
{
    {
        // Under the lock, so a worker between its check and its wait
        // cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requested = true;
    }
    m_wake.notify_all();
}
