#include "SignalData.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace {

constexpr size_t ReservedPoints = 1000;

// Left 1, top 1, width -2, height -2: holds no point yet.
const QRectF EmptyRect(1.0, 1.0, -2.0, -2.0);

} // namespace

// Standard locks rather than the Qt ones, so that thread checkers see them.
struct SignalData::Store {
    std::shared_mutex lock; // values, rect
    std::vector<QPointF> values;
    QRectF rect = EmptyRect;
    std::mutex mutex; // pending
    std::vector<QPointF> pending;

    // Under the write lock.
    void Add(const QPointF& point)
    {
        values.push_back(point);
        if (rect.width() < 0.0 || rect.height() < 0.0) {
            rect = QRectF(point.x(), point.y(), 0.0, 0.0);
            return;
        }
        // The right edge follows the newest point; the left edge stays at the first one.
        rect.setWidth(point.x() - rect.left());
        if (point.y() > rect.top() + rect.height())
            rect.setHeight(point.y() - rect.top());
        if (point.y() < rect.top())
            rect.setTop(point.y()); // keeps the bottom edge
    }
};

SignalData::SignalData()
    : m_store(std::make_unique<Store>())
{
    m_store->values.reserve(ReservedPoints);
}

SignalData::~SignalData() = default;

void SignalData::Append(const QPointF& point)
{
    if (m_paused.load())
        return;
    std::lock_guard<std::mutex> pendingLock(m_store->mutex);
    m_store->pending.push_back(point);
    std::unique_lock<std::shared_mutex> writeLock(m_store->lock, std::try_to_lock);
    if (!writeLock.owns_lock())
        return;
    for (const QPointF& p : m_store->pending)
        m_store->Add(p);
    m_store->pending.clear();
}

void SignalData::Clear()
{
    std::lock_guard<std::mutex> pendingLock(m_store->mutex);
    std::unique_lock<std::shared_mutex> writeLock(m_store->lock);
    m_store->values.clear();
    m_store->pending.clear();
}

void SignalData::KeepLast(int n)
{
    std::unique_lock<std::shared_mutex> writeLock(m_store->lock);
    std::vector<QPointF>& values = m_store->values;
    const size_t keep = static_cast<unsigned>(n);
    if (values.size() <= keep)
        return;
    std::move(values.end() - static_cast<std::ptrdiff_t>(keep), values.end(), values.begin());
    values.resize(keep);
}

void SignalData::ClearStaleValues(double minX)
{
    std::unique_lock<std::shared_mutex> writeLock(m_store->lock);
    m_store->rect = EmptyRect;
    std::vector<QPointF> old;
    old.reserve(m_store->values.capacity());
    old.swap(m_store->values);
    // Walk back from the newest point to the first one older than minX.
    size_t first = old.size();
    while (first > 0 && !(old[first - 1].x() < minX))
        --first;
    for (size_t i = first; i < old.size(); ++i)
        m_store->Add(old[i]);
}

void SignalData::AddPending()
{
    // A paused view stays as it was when it was paused.
    if (m_paused.load())
        return;
    std::lock_guard<std::mutex> pendingLock(m_store->mutex);
    if (m_store->pending.empty())
        return;
    std::unique_lock<std::shared_mutex> writeLock(m_store->lock);
    for (const QPointF& p : m_store->pending)
        m_store->Add(p);
    m_store->pending.clear();
}

void SignalData::SetPaused(bool paused)
{
    m_paused.store(paused);
}

bool SignalData::IsPaused() const
{
    return m_paused.load();
}

void SignalData::LockForRead()
{
    m_store->lock.lock_shared();
}

void SignalData::Unlock()
{
    m_store->lock.unlock_shared();
}

uint64_t SignalData::Size() const
{
    return m_store->values.size();
}

QPointF SignalData::Value(size_t index) const
{
    return m_store->values[index];
}

QRectF SignalData::BoundingRect() const
{
    return m_store->rect;
}
