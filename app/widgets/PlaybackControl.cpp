/*
 * Connects a playback to the strip's widgets: the bar gets the same shared playback, a timer polls
 * it for the time text, and the button starts and stops it. Cursor moves on the bar come back
 * through PassOnTimeChanged and leave as TimeChanged.
 */
#include "PlaybackControl.h"

#include "InterfacePlayback.h"
#include "ui_PlaybackControl.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// "mm:ss" of whole seconds; the minutes are not wrapped at 60.
QString MinutesSeconds(double seconds)
{
    // Keeps the truncation defined for times that no recording reaches.
    const double bounded = std::isnan(seconds) ? 0.0 : std::min(std::max(seconds, -1e15), 1e15);
    // Drops the fraction: 75.9 becomes "01:15", and 3725 becomes "62:05".
    const qint64 s = static_cast<qint64>(bounded);
    return QStringLiteral("%1:%2")
        .arg(s / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

PlaybackControl::PlaybackControl(QWidget* parent)
    : QFrame(parent), ui(new Ui::PlaybackControl), m_timer(new QTimer(this))
{
    ui->setupUi(this);
    connect(m_timer, &QTimer::timeout, this, QOverload<>::of(&QWidget::update));
    connect(m_timer, &QTimer::timeout, this, &PlaybackControl::UpdateTimeField);
    connect(ui->TimeArea, &PlaybackBar::CursorChanged, this, &PlaybackControl::PassOnTimeChanged);
}

PlaybackControl::~PlaybackControl()
{
    delete ui;
}

void PlaybackControl::SetPlayback(std::shared_ptr<InterfacePlayback> playback)
{
    m_playback = std::move(playback);
    ui->TimeArea->SetPlayback(m_playback);
    if (m_playback) {
        ui->DateText->setText(QString::fromStdString(m_playback->GetDate()));
        // A new replay starts with the button of its own state, not the last one's.
        ui->StartStopButton->setText(m_playback->IsPlaying() ? QStringLiteral("||") : QStringLiteral(">"));
    }
    m_timer->start(12);
}

void PlaybackControl::ClearPlayback()
{
    // The bar holds a second reference, so both must be released before the playback can go.
    m_playback.reset();
    ui->TimeArea->Clear();
    m_timer->stop();
}

void PlaybackControl::PassOnTimeChanged()
{
    emit TimeChanged();
}

// Qt connects this slot by its name, so it has to match the button's object name. The button text
// serves as the state: ">" means that a click starts. Dragging on the bar pauses without changing
// the text, which fits again once the release restores the state.
void PlaybackControl::on_StartStopButton_clicked()
{
    if (!m_playback)
        return;
    if (ui->StartStopButton->text() == QLatin1String(">")) {
        m_playback->SetPlaying(true);
        ui->StartStopButton->setText(QStringLiteral("||"));
    } else {
        m_playback->SetPlaying(false);
        ui->StartStopButton->setText(QStringLiteral(">"));
    }
}

void PlaybackControl::UpdateTimeField()
{
    if (!m_playback)
        return;
    ui->TimeText->setText(MinutesSeconds(m_playback->CurrentTime()) + QLatin1Char('/') +
                          MinutesSeconds(m_playback->EndTime()));
}
