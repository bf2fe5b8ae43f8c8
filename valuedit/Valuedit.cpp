/*
 * Holds a 64-bit value with its display settings and renders it into a line edit and a mode
 * button. The value setters, Clear and SwitchToMode change the state under m_mutex and, if
 * something changed, emit DataChanged, which runs UpdateView on the field's own thread. UpdateView
 * copies the state under the lock and builds the grouped or scaled text from the copy. The width,
 * alignment, scale and postfix setters emit nothing, so call them before the value or mode change
 * that should show their effect.
 */
#include "Valuedit.h"

#include "ui_Valuedit.h"

#include <QChar>
#include <QSize>

#include <cmath>

// Resources of a library are registered from outside any namespace.
static void InitValueditResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(valuedit);
        return true;
    }();
    (void)registered;
}

namespace
{
// Inserts one blank between groups of `group` digits, counted from the right or
// from the left end. A leading minus sign is not part of the first group.
QString GroupDigits(QString text, int group, bool fromLeft)
{
    const int s = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (fromLeft)
    {
        // Steps by group + 1 because each inserted blank shifts the rest: 1234567 in threes
        // becomes 123 4567, then 123 456 7.
        for (int c = s + group; c < text.length(); c += group + 1)
            text.insert(c, QLatin1Char(' '));
    }
    else
    {
        // Working from the right leaves the positions still to come unshifted: 1234567 gets blanks
        // at 4 and 1, giving 1 234 567. Stopping at s keeps -123 free of a blank after its sign.
        for (int c = text.length() - group; c > s; c -= group)
            text.insert(c, QLatin1Char(' '));
    }
    return text;
}

// Fixed two-decimal text, or a placeholder when the scale made the number
// meaningless (a zero scale parameter divides by zero).
QString ScaledText(double number, const QString& unit)
{
    // Catches infinity and NaN alike: with a zero angle scale, 5 gives infinity, while 0 gives 0 *
    // infinity, which is NaN.
    if (!std::isfinite(number))
        return QStringLiteral("n/a");
    return QString::number(number, 'f', 2) + unit;
}

// Zero padding wider than the 64 digits of a 64-bit number adds nothing, and a
// width beyond the range of int would turn into left-aligned padding.
int PadWidth(quint32 width)
{
    return static_cast<int>(qMin<quint32>(width, 64));
}

DisplayMode NextMode(DisplayMode mode)
{
    switch (mode)
    {
    case Dec: return Hex;
    case Hex: return Deg;
    case Deg: return Mu;
    case Mu: return Bin;
    case Bin: return Dec;
    }
    return Dec;
}
} // namespace

Valuedit::Valuedit(QWidget* parent)
    : QFrame(parent)
    , m_ui(new Ui::Valuedit)
{
    InitValueditResources();
    qRegisterMetaType<DisplayMode>("DisplayMode");
    m_ui->setupUi(this);
    m_angleIcon = QIcon(QStringLiteral(":/Icon/Winkel.png"));
    // The connection type is chosen at each emit: direct on the field's thread, so the text is
    // updated before the setter returns, and queued from another thread.
    connect(this, &Valuedit::DataChanged, this, &Valuedit::UpdateView, Qt::AutoConnection);
}

Valuedit::~Valuedit()
{
    delete m_ui;
}

void Valuedit::StoreValue(qint64 value)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Testing m_hasValue makes a 0 stored in an empty field count as a change, though m_value
        // is already 0.
        changed = !m_hasValue || m_value != value;
        m_value = value;
        m_hasValue = true;
    }
    // Emitted only after the lock is released: a direct UpdateView locks m_mutex again, and
    // std::mutex is not recursive.
    if (changed)
        emit DataChanged();
}

void Valuedit::SetUInt(unsigned int value)
{
    // Zero-extends, so 0xffffffff stays 4294967295, whereas SetInt(-1) sign-extends and shows
    // sixteen f digits in hexadecimal.
    StoreValue(static_cast<qint64>(static_cast<quint64>(value)));
}

void Valuedit::SetInt(int value)
{
    StoreValue(static_cast<qint64>(value));
}

void Valuedit::Clear()
{
    bool cleared = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_hasValue)
        {
            m_hasValue = false;
            // The getters do not look at m_hasValue, so a cleared field reads as 0.
            m_value = 0;
            cleared = true;
        }
    }
    if (cleared)
        emit DataChanged();
}

unsigned int Valuedit::GetUInt() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The low 32 bits undo either widening: after SetInt(-1) this gives 0xffffffff and GetInt
    // gives -1.
    return static_cast<unsigned int>(static_cast<quint64>(m_value) & 0xffffffffu);
}

int Valuedit::GetInt() const
{
    return static_cast<int>(GetUInt());
}

void Valuedit::SetBitLength(unsigned int bitLength)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (bitLength != 0)
    {
        m_binWidth = bitLength;
    }
    else
    {
        m_binWidth = 0;
        m_decWidth = 0;
        m_hexWidth = 0;
    }
}

void Valuedit::SetAlignment(AlignmentMode alignment)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_alignment = alignment;
}

void Valuedit::SetAngleParameters(unsigned int first, unsigned int second)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scaleKind = AngleScale;
    m_firstScale = static_cast<double>(first);
    m_secondScale = static_cast<double>(second);
}

void Valuedit::SetLinearParameters(unsigned int first, unsigned int second)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scaleKind = LinearScale;
    m_firstScale = static_cast<double>(first);
    m_secondScale = static_cast<double>(second);
}

void Valuedit::SetPostfix(const QString& postfix)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_postfix = postfix;
}

void Valuedit::SwitchToMode(DisplayMode mode)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bool allowed = false;
        switch (mode)
        {
        case Hex:
        case Dec:
        case Bin: allowed = true; break;
        // Without the matching scale the request is dropped and the mode stays, so the parameters
        // must be set first.
        case Deg: allowed = m_scaleKind == AngleScale; break;
        case Mu: allowed = m_scaleKind == LinearScale; break;
        }
        if (allowed && m_mode != mode)
        {
            m_mode = mode;
            changed = true;
        }
    }
    if (changed)
        emit DataChanged();
}

void Valuedit::SwitchToHex()
{
    SwitchToMode(Hex);
}

void Valuedit::SwitchToDec()
{
    SwitchToMode(Dec);
}

void Valuedit::SwitchToDeg()
{
    SwitchToMode(Deg);
}

void Valuedit::SwitchToMu()
{
    SwitchToMode(Mu);
}

void Valuedit::SwitchToBin()
{
    SwitchToMode(Bin);
}

// setupUi connects this slot to the button by its name, so renaming either one breaks the click.
// UpdateView also calls it to step past a mode that has no scale.
void Valuedit::on_DisplaySwitch_clicked()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mode = NextMode(m_mode);
    }
    UpdateView();
}

void Valuedit::UpdateView()
{
    // Take one consistent copy, then do the widget work without the lock.
    DisplayMode mode;
    qint64 value;
    QString postfix;
    quint32 binWidth, decWidth, hexWidth;
    qint32 scaleKind;
    bool fromLeft;
    double firstScale, secondScale;
    bool hasValue;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        mode = m_mode;
        value = m_value;
        postfix = m_postfix;
        binWidth = m_binWidth;
        decWidth = m_decWidth;
        hexWidth = m_hexWidth;
        scaleKind = m_scaleKind;
        fromLeft = m_alignment != FromRight;
        firstScale = m_firstScale;
        secondScale = m_secondScale;
        hasValue = m_hasValue;
    }

    // This comes before the scale checks, so an empty field keeps its button unchanged and may
    // rest in a mode without a scale until a value arrives.
    if (!hasValue)
    {
        if (!m_ui->LineEdit->text().isEmpty())
            m_ui->LineEdit->clear();
        return;
    }

    QString text;
    QString buttonText;
    bool icon = false;
    switch (mode)
    {
    case Hex:
        text = GroupDigits(QStringLiteral("%1").arg(static_cast<qulonglong>(value),
                                                    PadWidth(hexWidth), 16, QLatin1Char('0')),
                           2, fromLeft);
        buttonText = QStringLiteral("H");
        break;
    case Dec:
        text = GroupDigits(QStringLiteral("%1").arg(static_cast<qlonglong>(value),
                                                    PadWidth(decWidth), 10, QLatin1Char('0')),
                           3, fromLeft);
        buttonText = QStringLiteral("D");
        break;
    case Bin:
        // Padding comes before grouping, so blanks do not count toward the width: 5 at 12 bits
        // gives 000000000101, then 0000 0000 0101.
        text = GroupDigits(QStringLiteral("%1").arg(static_cast<qulonglong>(value),
                                                    PadWidth(binWidth), 2, QLatin1Char('0')),
                           4, fromLeft);
        buttonText = QStringLiteral("B");
        break;
    case Deg:
        if (scaleKind != AngleScale)
        {
            // Moves on one mode and renders again. With no scale set, a click in Hex passes Deg
            // and Mu and ends in Bin, which needs none, so the recursion stops.
            on_DisplaySwitch_clicked();
            return;
        }
        // The product of both scales is one full turn: value 1000 with scales 1000 and 4 gives
        // 1000 * (360 / 4000) = 90.00 degrees.
        text = ScaledText(static_cast<double>(value) * (360.0 / (secondScale * firstScale)),
                          QString(QChar(0x00B0)));
        icon = true;
        break;
    case Mu:
        if (scaleKind != LinearScale)
        {
            on_DisplaySwitch_clicked();
            return;
        }
        // Only the second scale counts here: value 3 with scale 20 gives 3 * (1000 / 20) = 150.00.
        text = ScaledText(static_cast<double>(value) * (1000.0 / secondScale),
                          QStringLiteral(" ") + QChar(0x00B5) + QStringLiteral("m"));
        buttonText = QString(QChar(0x00B5));
        break;
    }
    text += postfix;

    // Only touch what differs, so a repeated render costs no repaint.
    if (m_ui->LineEdit->text() != text)
        m_ui->LineEdit->setText(text);

    QPushButton* button = m_ui->DisplaySwitch;
    if (icon)
    {
        button->setText(QString());
        if (!m_showsIcon)
        {
            button->setIcon(m_angleIcon);
            m_showsIcon = true;
        }
        button->setIconSize(QSize(qRound(0.75 * button->width()), qRound(0.75 * button->height())));
    }
    else
    {
        if (m_showsIcon)
        {
            button->setIcon(QIcon());
            m_showsIcon = false;
        }
        button->setText(buttonText);
    }
}
