// CPU time of one repaint (replot and the canvas painted into the offscreen
// window) of the oscilloscope, the XY view and the linear graph, at the point
// counts the tabs use and at ten times as many.
// Run by hand from build/bin: ./widgets_PlotRepaintBenchmark
#include "CurveData.h"
#include "LinearGraph.h"
#include "OsciWidget.h"
#include "SimpleOsci.h"
#include "XYGraph.h"
#include "app/ProgramBenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <QPen>

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>

#include <cmath>
#include <memory>

namespace {

constexpr double Pi = 3.14159265358979323846;

// One frame as the refresh timer makes it: replot, then the canvas paint that
// the replot requested, done at once instead of on the next event loop pass.
void Frame(QwtPlot* plot)
{
    plot->replot();
    plot->canvas()->repaint();
}

void Settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Shows the widget, then one frame of its plot per iteration, counting the
// canvas's paint events to show that each frame was painted.
void PaintFrames(benchmark::State& state, QWidget& shown, QwtPlot* plot)
{
    shown.show();
    Settle();

    PaintCounter counter;
    plot->canvas()->installEventFilter(&counter);
    for (auto _ : state)
        Frame(plot);
    state.counters["paints/frame"] = benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
}

// The incremental signal display in its Sin/Cos/Ri source: four curves of
// 14 s at `rate` samples per second (the magnitude curve parked at -2000),
// four tolerance bands. Arguments: samples per curve, time span in seconds.
void BM_OsciRepaint(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    const double span = static_cast<double>(state.range(1));
    const double seconds = 14.0;
    const double rate = points / seconds;

    OsciWidget osci;
    osci.resize(950, 390);
    osci.Setup("Voltage [V]", -1.8, 1.8, "Time [s]", span, Relative, false);
    QwtPlotCurve* curves[] = {osci.AddCurve("Sin", QPen(Qt::red, 1)), osci.AddCurve("Cos", QPen(Qt::blue, 1)),
                              osci.AddCurve("Ref", QPen(Qt::magenta, 2)),
                              osci.AddCurve("Mag", QPen(QColor(255, 165, 0), 2))};
    QPen band(QColor(0, 176, 80));
    band.setBrush(QColor(0, 176, 80));
    band.setJoinStyle(Qt::MiterJoin);
    osci.AddRect(-1000000, 1000000, 0.45, 0.55, band);
    osci.AddRect(-1000000, 1000000, -0.55, -0.45, band);
    osci.AddRect(-1000000, 1000000, 0.9, 1.1, band);
    osci.AddRect(-1000000, 1000000, -1.1, -0.9, band);
    for (int i = 0; i < points; ++i) {
        const double t = i / rate;
        const double phase = 2.0 * Pi * 3.0 * t; // 3 signal periods per second
        const double ref = std::fmod(t, 1.0) < 0.02 ? 1.0 : -0.1;
        static_cast<CurveData*>(curves[0]->data())->GetSignalData().Append(QPointF(t, 0.5 * std::sin(phase)));
        static_cast<CurveData*>(curves[1]->data())->GetSignalData().Append(QPointF(t, 0.5 * std::cos(phase)));
        static_cast<CurveData*>(curves[2]->data())->GetSignalData().Append(QPointF(t, ref));
        static_cast<CurveData*>(curves[3]->data())->GetSignalData().Append(QPointF(t, -2000.0));
    }
    PaintFrames(state, osci, osci.GetPlot());
}

// The XY view's trail: the newest points of a Lissajous circle with noise, one ring.
void BM_XYRepaint(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    XYGraph graph;
    graph.resize(350, 350);
    graph.SetupAxes("Cos [V]", -0.7, 0.7, "Sin [V]", -0.7, 0.7);
    CurveData* data = graph.SetupCurve(QPen(Qt::black));
    QPen ring(QColor(0, 176, 80));
    ring.setBrush(QColor(0, 176, 80));
    graph.AddRing(0.55, 0.1, ring);
    for (int i = 0; i < points; ++i) {
        const double a = 2.0 * Pi * i / 97.0;
        const double r = 0.5 + 0.01 * std::sin(i * 0.37);
        data->GetSignalData().Append(QPointF(r * std::sin(a), r * std::cos(a)));
    }
    PaintFrames(state, graph, &graph);
}

// The DVX error graph: error samples over one flange turn (0 to 360 degrees).
void BM_LinearErrorRepaint(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    LinearGraph graph;
    graph.resize(1080, 600);
    graph.SetupAxes("Error [um]", -30, 30, "Flange Degree", 0, 360, 45);
    CurveData* data = graph.SetupCurve(QPen(Qt::black));
    for (int i = 0; i < points; ++i) {
        const double x = 360.0 * i / points;
        data->GetSignalData().Append(QPointF(x, 12.0 * std::sin(x * Pi / 90.0) + 3.0 * std::sin(i * 0.91)));
    }
    PaintFrames(state, graph, &graph);
}

// The reference-mark pitch graph: one difference per reference mark, as steps.
void BM_LinearPitchRepaint(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    LinearGraph graph;
    graph.resize(700, 400);
    graph.SetupAxes("Difference [pitch]", 0, 10, "Ri #", 0, points, 1);
    CurveData* data = graph.SetupCurve(QPen(Qt::red, 2));
    graph.SetCurveStyle(QwtPlotCurve::Steps);
    graph.SetCurveInverted(true);
    for (int i = 0; i < points; ++i)
        data->GetSignalData().Append(QPointF(i, 5 + (i % 3)));
    PaintFrames(state, graph, &graph);
}

// 14 s x 320 samples/s per curve; spans of 4 s (the default) and 10 s (the widest).
BENCHMARK(BM_OsciRepaint)->Args({4500, 4})->Args({4500, 10})->Args({45000, 4})->Args({45000, 10})
    ->Unit(benchmark::kMillisecond);
// The trail of 500 points.
BENCHMARK(BM_XYRepaint)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
// About one minute of error samples at 20 of 21 ticks of 20 ms.
BENCHMARK(BM_LinearErrorRepaint)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);
// A hundred reference marks.
BENCHMARK(BM_LinearPitchRepaint)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunProgramBenchmarks(argc, argv);
}
