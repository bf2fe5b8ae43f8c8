#pragma once

#include <qwt_plot.h>

// The reference-mark pulse of the incremental-interface board between the
// two edge positions, drawn against the tolerance windows half a signal
// period before and after the mark's offset. Positions are internal counts
// (16384 per signal period).
class NIVOGraph : public QwtPlot {
    Q_OBJECT

public:
    explicit NIVOGraph(QWidget* parent = nullptr);
    ~NIVOGraph() override;

    // Half width of each window in percent of a quarter of the shown span.
    void SetTolerancePercent(float percent);
    float TolerancePercent() const { return tolerancePercent; }
    // Rebuilds the plot around offset; GUI thread (a worker invokes it queued, by name).
    Q_INVOKABLE void PlotReferenceMark(unsigned offset, unsigned edge1, unsigned edge2);

signals:
    void CallReplot();

private:
    float tolerancePercent = 20.0f;
};
