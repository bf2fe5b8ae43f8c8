#pragma once
// Looks at the main window from outside as a user would: whether the GUI
// thread keeps answering, what a tab shows, and whether its plots still
// receive new points.
#include "CurveData.h"
#include "SignalData.h"
#include "SignalLight.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace WindowProbe {

// A 0-ms timer on the GUI thread: the longest time between two of its
// firings is the longest the event loop was kept from answering.
class Responsiveness {
public:
    Responsiveness()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_clock.start();
        m_last = m_clock.elapsed();
        m_timer.start();
    }
    qint64 LongestGapMs() const { return m_longest; }
    void Restart()
    {
        m_last = m_clock.elapsed();
        m_longest = 0;
    }

private:
    void Tick()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Runs the event loop until the condition holds or the time is up. Objects
// let go of with deleteLater are deleted as the program's event loop would
// (processEvents alone leaves them; QTest::qWait deletes them too).
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

inline void Spin(int ms)
{
    WaitUntil([] { return false; }, ms);
}

// A widget's place under the tab: object names, or class and position for
// unnamed ones.
inline QString PathOf(const QObject* object, const QObject* root)
{
    QString path;
    for (const QObject* o = object; o && o != root; o = o->parent()) {
        QString part = o->objectName();
        if (part.isEmpty() && o->parent()) {
            // Counted among the siblings of its class, so that children a
            // widget adds or drops for itself do not rename it.
            const char* cls = o->metaObject()->className();
            int index = 0;
            for (const QObject* sibling : o->parent()->children()) {
                if (sibling == o)
                    break;
                if (qstrcmp(sibling->metaObject()->className(), cls) == 0)
                    ++index;
            }
            part = QString::fromLatin1(cls) + QLatin1Char('#') + QString::number(index);
        }
        path = path.isEmpty() ? part : part + QLatin1Char('/') + path;
    }
    return path;
}

// What a tab shows in its fields, labels, lamps, tables and buttons. A
// hidden widget is marked " (hidden)"; a disabled one " (disabled)" when it
// was disabled itself, " (off)" when a widget around it was.
using Shown = std::map<QString, QString>;

inline QString StateOf(const QWidget* widget, const QWidget* tab)
{
    QString state;
    if (!widget->isVisibleTo(tab))
        state += QStringLiteral(" (hidden)");
    if (widget->testAttribute(Qt::WA_ForceDisabled))
        state += QStringLiteral(" (disabled)");
    else if (!widget->isEnabledTo(tab) || !tab->isEnabled())
        state += QStringLiteral(" (off)");
    return state;
}

inline Shown WhatIsShown(const QWidget* tab)
{
    Shown shown;
    for (const QLineEdit* edit : tab->findChildren<QLineEdit*>())
        shown[PathOf(edit, tab)] = edit->text() + StateOf(edit, tab);
    for (const QLabel* label : tab->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            shown[PathOf(label, tab)] = label->text() + StateOf(label, tab);
    for (const SignalLight* light : tab->findChildren<SignalLight*>())
        shown[PathOf(light, tab)] = QString::number(light->state) + StateOf(light, tab);
    for (const QTableWidget* table : tab->findChildren<QTableWidget*>()) {
        const QString path = PathOf(table, tab);
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column = 0; column < table->columnCount(); ++column)
                if (const QTableWidgetItem* item = table->item(row, column))
                    shown[path + QStringLiteral("[%1,%2]").arg(row).arg(column)] = item->text();
    }
    for (const QAbstractButton* button : tab->findChildren<QAbstractButton*>())
        shown[PathOf(button, tab)] = StateOf(button, tab);
    return shown;
}

// The entries that differ between two views (present in either).
inline std::vector<QString> Differences(const Shown& a, const Shown& b)
{
    std::vector<QString> keys;
    for (const auto& entry : a) {
        const auto other = b.find(entry.first);
        if (other == b.end() || other->second != entry.second)
            keys.push_back(entry.first);
    }
    for (const auto& entry : b)
        if (a.find(entry.first) == a.end())
            keys.push_back(entry.first);
    return keys;
}

// The newest point of every plot curve of a tab (x, or NaN for an empty curve).
using Curves = std::map<QString, double>;

inline Curves NewestPoints(const QWidget* tab)
{
    Curves curves;
    for (const QwtPlot* plot : tab->findChildren<QwtPlot*>()) {
        int index = 0;
        for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotCurve)) {
            auto* curve = static_cast<QwtPlotCurve*>(item);
            auto* data = dynamic_cast<CurveData*>(curve->data());
            const QString key = PathOf(plot, tab) + QLatin1Char(':') + QString::number(index++);
            if (!data)
                continue;
            SignalData& store = data->GetSignalData();
            store.LockForRead();
            const uint64_t size = store.Size();
            curves[key] = size > 0 ? store.Value(static_cast<size_t>(size - 1)).x() : std::nan("");
            store.Unlock();
        }
    }
    return curves;
}

// The size of every plot curve of a tab, and how many of its points lie
// within the last second before its newest one (for curves over time: the
// samples per second it is fed with).
struct CurveStat {
    uint64_t size = 0;
    uint64_t lastSecond = 0;
    bool overTime = true; // x never falls (false for an x-y view)
};

inline std::map<QString, CurveStat> CurveStats(const QWidget* tab)
{
    std::map<QString, CurveStat> stats;
    for (const QwtPlot* plot : tab->findChildren<QwtPlot*>()) {
        int index = 0;
        for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotCurve)) {
            auto* curve = static_cast<QwtPlotCurve*>(item);
            auto* data = dynamic_cast<CurveData*>(curve->data());
            const QString key = PathOf(plot, tab) + QLatin1Char(':') + QString::number(index++);
            if (!data)
                continue;
            SignalData& store = data->GetSignalData();
            CurveStat stat;
            store.LockForRead();
            stat.size = store.Size();
            if (stat.size > 0) {
                const double newest = store.Value(static_cast<size_t>(stat.size - 1)).x();
                double later = newest;
                for (uint64_t i = stat.size; i-- > 0;) {
                    const double x = store.Value(static_cast<size_t>(i)).x();
                    if (x > later) {
                        stat.overTime = false;
                        stat.lastSecond = 0;
                        break;
                    }
                    if (x <= newest - 1.0)
                        break;
                    later = x;
                    ++stat.lastSecond;
                }
            }
            store.Unlock();
            stats[key] = stat;
        }
    }
    return stats;
}

// The curves whose newest point moved on (to a larger x) from `before` to
// `after`: curves over time, not those of an x-y view. With fromEmpty, a
// curve that was empty before and holds points now counts too.
inline std::vector<QString> Advanced(const Curves& before, const Curves& after, bool fromEmpty = false)
{
    std::vector<QString> keys;
    for (const auto& entry : after) {
        const auto old = before.find(entry.first);
        if (old == before.end() || std::isnan(entry.second))
            continue;
        if (std::isnan(old->second) ? fromEmpty : entry.second > old->second)
            keys.push_back(entry.first);
    }
    return keys;
}

} // namespace WindowProbe
