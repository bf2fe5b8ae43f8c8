#include "CurveData.h"

CurveData::CurveData(int scaleType)
    : m_scaleType(scaleType)
{
}

CurveData::~CurveData() = default;

SignalData& CurveData::GetSignalData()
{
    return m_signalData;
}

const SignalData& CurveData::GetSignalData() const
{
    return m_signalData;
}

void CurveData::SetScaleType(int scaleType)
{
    m_scaleType = scaleType;
}

void CurveData::SetOffset(double offset)
{
    m_xOffset = offset;
}

int CurveData::GetScaleType() const
{
    return m_scaleType;
}

double CurveData::GetOffset() const
{
    return m_xOffset;
}

size_t CurveData::size() const
{
    return static_cast<size_t>(m_signalData.Size());
}

QPointF CurveData::sample(size_t i) const
{
    if (i >= m_signalData.Size())
        return QPointF(0.0, 0.0);
    QPointF point = m_signalData.Value(i);
    if (m_scaleType == Relative)
        point.rx() -= m_xOffset;
    return point;
}

QRectF CurveData::boundingRect() const
{
    return m_signalData.BoundingRect();
}
