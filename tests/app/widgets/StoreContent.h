/*
 * Both helpers take the read lock themselves and give it back before returning, so callers compare
 * a copy; points still pending in the store are not in it.
 */
#pragma once

// A point store's content, read under its read lock.

#include "SignalData.h"

#include <QPointF>

#include <cstdint>
#include <vector>

inline std::vector<QPointF> StorePoints(SignalData& store)
{
    store.LockForRead();
    std::vector<QPointF> points;
    for (uint64_t i = 0; i < store.Size(); ++i)
        points.push_back(store.Value(i));
    store.Unlock();
    return points;
}

inline std::vector<double> StoreXs(SignalData& store)
{
    std::vector<double> xs;
    for (const QPointF& p : StorePoints(store))
        xs.push_back(p.x());
    return xs;
}
