#include "Valuedit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QSignalSpy>

#include <atomic>
#include <thread>

// A worker thread writes into a field while the GUI thread keeps painting it.
// Under ThreadSanitizer an unguarded field reports data races here; in every build
// the field must end up showing what it holds. For a ThreadSanitizer build run
// with TSAN_OPTIONS=suppressions=<source>/tests/tsan.supp.
namespace
{
QString Text(const Valuedit& field)
{
    return field.findChild<QLineEdit*>(QStringLiteral("LineEdit"))->text();
}

// Runs the GUI side until `done` is set: deliver queued redraws, paint, read back.
template <typename Check>
void PaintUntil(Valuedit& field, const std::atomic<bool>& done, Check check)
{
    while (!done.load())
    {
        QCoreApplication::processEvents();
        field.repaint();
        check(Text(field));
    }
    QCoreApplication::processEvents();
}

TEST(ValueditThreads, WorkerCountingUpIsShownInOrder)
{
    constexpr unsigned kLast = 200000;
    Valuedit field;
    field.show();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (unsigned v = 1; v <= kLast; ++v)
        {
            field.SetUInt(v);
            field.SetUInt(v); // unchanged: no emission
        }
        done = true;
    });

    // A redraw shows the value held when it ran, so the shown numbers never go back.
    long long lastSeen = -1;
    bool ordered = true;
    bool wellFormed = true;
    PaintUntil(field, done, [&](const QString& text) {
        if (text.isEmpty())
            return;
        bool ok = false;
        const long long shown = QString(text).remove(QLatin1Char(' ')).toLongLong(&ok);
        wellFormed = wellFormed && ok && shown >= 1 && shown <= kLast;
        ordered = ordered && shown >= lastSeen;
        lastSeen = shown;
    });
    worker.join();
    QCoreApplication::processEvents();

    EXPECT_TRUE(wellFormed);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(field.GetUInt(), kLast);
    EXPECT_EQ(Text(field), QStringLiteral("200 000"));
}

TEST(ValueditThreads, ClearAndSetFromBothThreadsEndConsistent)
{
    Valuedit field;
    field.show();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 100000; ++i)
        {
            if (i % 7 == 0)
                field.Clear();
            else
                field.SetInt(i % 3 - 1);
        }
        done = true;
    });

    int round = 0;
    PaintUntil(field, done, [&](const QString& text) {
        const bool known = text.isEmpty() || text == QLatin1String("-1") || text == QLatin1String("0") ||
                           text == QLatin1String("1");
        EXPECT_TRUE(known) << text.toStdString();
        if (++round % 3 == 0)
            field.Clear();
        else
            field.SetUInt(0);
    });
    worker.join();
    QCoreApplication::processEvents();

    // The text must agree with what the field holds: an empty text means no
    // value, so storing the held value again emits exactly then.
    const QString shown = Text(field);
    QSignalSpy spy(&field, &Valuedit::DataChanged);
    field.SetInt(field.GetInt());
    EXPECT_EQ(spy.count(), shown.isEmpty() ? 1 : 0) << shown.toStdString();
    EXPECT_EQ(Text(field), QString::number(field.GetInt()));
}
} // namespace
