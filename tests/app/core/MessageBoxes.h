/*
 * Polls every 2 ms for an active modal QMessageBox, notes its title and text, and presses the
 * button that the choice function picks. The timer still fires in the event loop of a blocking
 * box, so the object must exist before the click that opens one. Polling ends with the object, as
 * the timer is its member.
 */
#pragma once
// Answers the message boxes that open while it lives, as a user would, and
// remembers what they said.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

struct SeenBox {
    QString title;
    QString text;
};

class MessageBoxes {
public:
    // Picks the button to press; null presses the escape button (or closes the box).
    using Choice = std::function<QAbstractButton*(QMessageBox*)>;

    explicit MessageBoxes(Choice choice = nullptr) : m_choice(std::move(choice))
    {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Answer(); });
        m_timer.start();
    }

    static Choice Press(QMessageBox::StandardButton button)
    {
        // A box without this button yields null, so Answer falls back to the escape button.
        return [button](QMessageBox* box) { return box->button(button); };
    }
    static Choice PressText(const QString& text)
    {
        return [text](QMessageBox* box) -> QAbstractButton* {
            for (QAbstractButton* b : box->buttons())
                if (b->text() == text)
                    return b;
            return nullptr;
        };
    }

    const std::vector<SeenBox>& Seen() const { return m_seen; }
    QString Titles() const
    {
        QString all;
        for (const SeenBox& box : m_seen)
            all += (all.isEmpty() ? QString() : QStringLiteral("|")) + box.title;
        return all;
    }

private:
    void Answer()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == m_last)
            return;
        // Set before the click, so that a later tick skips this box while it is still active.
        // QPointer turns null when the box is deleted, so a new box at the same address is still
        // answered.
        m_last = box;
        m_seen.push_back({box->windowTitle(), box->text()});
        QAbstractButton* button = m_choice ? m_choice(box) : nullptr;
        if (!button)
            button = box->escapeButton();
        if (button)
            button->click();
        else
            box->reject();
    }

    Choice m_choice;
    QTimer m_timer;
    QPointer<QMessageBox> m_last;
    std::vector<SeenBox> m_seen;
};
