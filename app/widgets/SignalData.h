#pragma once

#include "WidgetsExport.h"

#include <QPointF>
#include <QRectF>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// Thread-safe store of one curve's points. A producer appends without ever
// waiting for a reader: a point that meets a reader waits in a pending list
// and is added, in order, by the next append that gets the write lock.
// Size, Value and BoundingRect take no lock: the caller holds the read lock.
class VANTORA_WIDGETS_EXPORT SignalData {
public:
    SignalData();
    virtual ~SignalData();
    SignalData(const SignalData&) = delete;
    SignalData& operator=(const SignalData&) = delete;

    // Producer thread; dropped while paused.
    void Append(const QPointF& point);
    // Any thread; waits for a reader to finish.
    void Clear();
    // GUI thread: keep only the newest n points (a negative n keeps all).
    void KeepLast(int n);
    // GUI thread: drop the points older than minX and rebuild the bounding rectangle.
    void ClearStaleValues(double minX);
    // GUI thread: adds the points that met a reader now. The producer adds
    // them with its next append; one that has stopped (the end of a replay)
    // would leave them out of sight. Nothing while paused.
    void AddPending();
    void SetPaused(bool paused);
    bool IsPaused() const;

    void LockForRead();
    void Unlock();

    uint64_t Size() const;
    QPointF Value(size_t index) const;
    QRectF BoundingRect() const;

private:
    struct Store;

    std::atomic<bool> m_paused{false};
    std::unique_ptr<Store> m_store;
};
