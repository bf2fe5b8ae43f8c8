#pragma once

#include "ScaleType.h"
#include "SignalData.h"
#include "WidgetsExport.h"

#include <qwt_series_data.h>

// The data source of one plot curve. Qwt reads the points in place from the
// embedded store while the plot holds the store's read lock; in the relative
// time view the x values are shifted by the offset.
class VANTORA_WIDGETS_EXPORT CurveData : public QwtSeriesData<QPointF> {
public:
    explicit CurveData(int scaleType);
    ~CurveData() override;

    SignalData& GetSignalData();
    const SignalData& GetSignalData() const;
    void SetScaleType(int scaleType);
    void SetOffset(double offset);
    int GetScaleType() const;
    double GetOffset() const;

    size_t size() const override;
    QPointF sample(size_t i) const override;
    QRectF boundingRect() const override;

private:
    int m_scaleType;
    double m_xOffset = 0.0;
    SignalData m_signalData;
};
