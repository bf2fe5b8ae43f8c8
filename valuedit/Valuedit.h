#pragma once

#include "DisplayMode.h"
#include "ValueditExport.h"

#include <QFrame>
#include <QIcon>
#include <QString>

#include <mutex>

namespace Ui
{
class Valuedit;
}

// Read-only number field: a mode button and a line edit. Holds one 64-bit value
// and shows it as hexadecimal, decimal, binary, degrees or micrometres.
//
// SetUInt, SetInt, Clear, GetUInt and GetInt may be called from any thread; the
// other setters are meant for the GUI thread but are guarded as well. Widget work
// only happens in UpdateView on the thread that owns the field: a change made on
// another thread reaches it through a queued DataChanged.
#if defined(_MSC_VER)
#pragma warning(push)
#pragma warning(disable : 4251) // the private std::mutex member is never used from outside
#endif

class VALUEDIT_EXPORT Valuedit : public QFrame
{
    Q_OBJECT

public:
    enum AlignmentMode : int
    {
        FromRight = 0,
        FromLeft = 1
    };
    Q_ENUM(AlignmentMode)

    explicit Valuedit(QWidget* parent = nullptr);
    virtual ~Valuedit();

    void SetUInt(unsigned int value);
    void SetInt(int value);
    void Clear();
    unsigned int GetUInt() const;
    int GetInt() const;

    void SetBitLength(unsigned int bitLength);
    void SetAlignment(AlignmentMode alignment);
    void SetAngleParameters(unsigned int first, unsigned int second);
    void SetLinearParameters(unsigned int first, unsigned int second);
    void SetPostfix(const QString& postfix);

signals:
    void DataChanged();

public slots:
    void SwitchToMode(DisplayMode mode);
    void SwitchToHex();
    void SwitchToDec();
    void SwitchToDeg();
    void SwitchToMu();
    void SwitchToBin();

private slots:
    void on_DisplaySwitch_clicked();
    void UpdateView();

private:
    enum ScaleKind
    {
        NoScale = 0,
        AngleScale = 1,
        LinearScale = 2
    };

    void StoreValue(qint64 value);

    // Everything below m_mutex is read and written under it. A standard mutex
    // rather than QMutex, so that thread checkers see the lock.
    mutable std::mutex m_mutex;
    DisplayMode m_mode = Dec;
    qint64 m_value = 0;
    QString m_postfix;
    quint32 m_binWidth = 0;
    quint32 m_decWidth = 0;
    quint32 m_hexWidth = 0;
    qint32 m_scaleKind = NoScale;
    AlignmentMode m_alignment = FromRight;
    double m_firstScale = 0.0;
    double m_secondScale = 0.0;
    bool m_hasValue = false;

    // GUI thread only.
    QIcon m_angleIcon;
    bool m_showsIcon = false;
    Ui::Valuedit* m_ui;
};

#if defined(_MSC_VER)
#pragma warning(pop)
#endif
