/*
 * Installs itself as Qt's message handler for its lifetime and puts the previous one back at the
 * end; until then messages are stored and not passed on. Qt calls a plain function, so the static
 * Handler finds the object through Current(), which holds one log: a second must not be created
 * while the first lives.
 */
#pragma once

// Collects the Qt messages written while it lives (all threads).

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

class MessageLog {
public:
    MessageLog()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Current() = this;
        m_previous = qInstallMessageHandler(&MessageLog::Handler);
    }
    ~MessageLog()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        qInstallMessageHandler(m_previous);
        Current() = nullptr;
    }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    QStringList Messages() const
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return m_messages;
    }
    // Messages containing text.
    int Count(const QString& text) const
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return m_messages.filter(text).size();
    }
    // Warnings other than the offscreen platform's own notes.
    QStringList Warnings() const
    {
        std::lock_guard<std::mutex> lock(Mutex());
        QStringList result;
        for (const QString& w : m_warnings) {
            if (!w.contains("propagateSizeHints"))
                result << w;
        }
        return result;
    }

private:
    static void Handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        // A message may wait for the lock while the destructor runs; it then finds null and is
        // dropped.
        if (MessageLog* log = Current()) {
            log->m_messages << text;
            if (type != QtDebugMsg && type != QtInfoMsg)
                log->m_warnings << text;
        }
    }
    // The mutex is not recursive and Handler takes it too, so the other functions must not write a
    // Qt message while holding it.
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static MessageLog*& Current()
    {
        static MessageLog* current = nullptr;
        return current;
    }

    QtMessageHandler m_previous = nullptr;
    QStringList m_messages;
    QStringList m_warnings;
};
