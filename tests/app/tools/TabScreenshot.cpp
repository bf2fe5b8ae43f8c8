// Builds the main window on a bench preset, shows one tab of its tab set as a
// user would see it and saves a picture of the window.
//   vantora_tab_screenshot --preset rdx --tab "Signal Adjustment" --out shot.png
//     [--mode 0|1] [--wait ms] [--timing scale] [--manual index] [--size WxH]
//     [--replay file.vtr] [--speed mm/s] [--platine type]
//     [--set Name=text ...] [--click name[@ms] ...]
//     [--calib] [--calib-run start|write] [--calib-speed mm/s] [--detune a,b,c,d,e] [--compensation 1]
// --platine connects with that platine type without detection (the
// incremental-interface board, type 1, is named by no label). Without
// --preset, a bench description file named by VANTORA_BENCH is used.
// --set fills a line edit of the shown tab (and finishes its editing);
// --click then presses the buttons of the shown tab (or else of the window)
// with these object names, in order, each after the time given behind an @
// (milliseconds after the tab is shown).
// --calib appends a calibration tab titled "Calibration" to the built tab
// set; --calib-run starts a calibration on it (write: waits up to --wait ms
// for its end, stores it and waits for the writing to end); --calib-speed is
// the scale speed from the start of the run on (the user starts moving the
// scale with the calibration; --speed 0 keeps it still before). --detune and
// --compensation set the bench's heads as Bench::DetuneHead and
// Bench::SetCompensation do.
#include "Bench.h"
#include "CalibTab.h"
#include "DeviceManager.h"
#include "InterfacePlayback.h"
#include "Juno5.h"
#include "LandingWindow.h"
#include "MainWindow.h"
#include "ManualSelectDialog.h"
#include "Sensor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

void Spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"preset", "bench preset", "name", "rdx"},
                       {"tab", "tab title to show", "title"},
                       {"out", "picture file", "file", "shot.png"},
                       {"mode", "0 standard, 1 extended", "mode", "0"},
                       {"wait", "milliseconds on the tab before the picture", "ms", "2000"},
                       {"timing", "bench time scale", "scale", "1"},
                       {"manual", "manual system choice index", "index", "-1"},
                       {"size", "window size", "WxH", "1400x1000"},
                       {"replay", "replay this recording instead", "file"},
                       {"speed", "scale speed in mm/s", "speed"},
                       {"platine", "platine type chosen by hand", "type"},
                       {"set", "line edit of the tab to fill", "Name=text"},
                       {"click", "button of the tab to press (repeatable)", "name[@ms]"},
                       {"calib", "append a calibration tab titled \"Calibration\""},
                       {"calib-run", "start (and with write: store) a calibration", "stage"},
                       {"calib-speed", "scale speed in mm/s from the start of the calibration on", "speed"},
                       {"detune", "head error: sine and cosine amplitude factors, offsets (V), phase (degrees)",
                        "a,b,c,d,e"},
                       {"compensation", "1: the ASICs' automatic compensation on", "on"}});
    parser.addHelpOption();
    parser.process(application);

    vbench::Bench& bench = vbench::Bench::Instance();
    // Without --preset a bench description in VANTORA_BENCH stands (the bench applied it on first use).
    const bool fromEnvironment = !parser.isSet("preset") && !qEnvironmentVariableIsEmpty("VANTORA_BENCH");
    if (!fromEnvironment && !bench.LoadPreset(parser.value("preset").toStdString())) {
        std::fprintf(stderr, "unknown preset\n");
        return 2;
    }
    bench.SetTimeScale(parser.value("timing").toDouble());
    if (parser.isSet("speed"))
        bench.SetSpeed(0, parser.value("speed").toDouble());
    if (parser.isSet("detune")) {
        const QStringList e = parser.value("detune").split(',');
        if (e.size() != 5) {
            std::fprintf(stderr, "--detune needs five numbers\n");
            return 2;
        }
        bench.DetuneHead(0, -1, e[0].toDouble(), e[1].toDouble(), e[2].toDouble(), e[3].toDouble(),
                         e[4].toDouble());
    }
    if (parser.value("compensation") == "1")
        for (int asic = 0; asic < 2; ++asic)
            bench.SetCompensation(0, asic, true);

    const int manual = parser.value("manual").toInt();
    QTimer answer;
    if (manual >= 0) {
        answer.setInterval(5);
        QObject::connect(&answer, &QTimer::timeout, [manual] {
            if (auto* dialog = qobject_cast<ManualSelectDialog*>(QApplication::activeModalWidget())) {
                dialog->findChild<QComboBox*>("TypeBox")->setCurrentIndex(manual);
                dialog->findChild<QPushButton*>("pushButton")->click();
            }
        });
        answer.start();
    }

    MainWindow window(parser.value("mode").toInt());
    const QStringList size = parser.value("size").split('x');
    window.resize(size.value(0).toInt(), size.value(1).toInt());
    window.show();
    Spin(200);

    auto* page = window.findChild<LandingWindow*>("LoginPage");
    if (parser.isSet("replay")) {
        auto playback = DeviceManager::Instance()->OpenPlayback(parser.value("replay"));
        if (!playback) {
            std::fprintf(stderr, "the recording did not load\n");
            return 1;
        }
        window.StartReplay(playback);
    } else if (parser.isSet("platine")) {
        const int type = parser.value("platine").toInt();
        DeviceManager* manager = DeviceManager::Instance();
        std::shared_ptr<DataInterface> device = manager->CreateInterface(QStringLiteral("CP2130"));
        device->SetDeviceID(0);
        if (!device->Connect()) {
            std::fprintf(stderr, "no connection\n");
            return 1;
        }
        device->SetPlatineType(static_cast<PlatineType>(type));
        auto sensor = std::make_shared<Juno5>(
            device, SystemTypeConfig::FindSystemType(manager->Configurations(), QStringLiteral("Default")), type);
        manager->Adopt(device, sensor);
        sensor->Connect();
        window.BuildDeviceTabs();
    } else {
        if (page->ConnectEncoder(0, nullptr) != 0) {
            std::fprintf(stderr, "no connection\n");
            return 1;
        }
        window.BuildDeviceTabs();
    }

    auto* tabs = window.findChild<QTabWidget*>("tabWidget");
    if (parser.isSet("calib")) {
        auto* calib = new CalibTab();
        calib->ReloadPending = true;
        tabs->addTab(calib, QStringLiteral("Calibration"));
    }
    if (parser.isSet("tab")) {
        int index = -1;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == parser.value("tab"))
                index = i;
        if (index < 0) {
            std::fprintf(stderr, "no tab \"%s\"; the set has:\n", qPrintable(parser.value("tab")));
            for (int i = 0; i < tabs->count(); ++i)
                std::fprintf(stderr, "  %s\n", qPrintable(tabs->tabText(i)));
            return 1;
        }
        tabs->setCurrentIndex(index);
    }
    // --click name[@ms]: press the button ms milliseconds after the tab is shown.
    QElapsedTimer shown;
    shown.start();
    Spin(100);
    QWidget* current = tabs->currentWidget();
    for (const QString& assignment : parser.values("set")) {
        const QString name = assignment.section('=', 0, 0);
        auto* edit = current ? current->findChild<QLineEdit*>(name) : nullptr;
        if (!edit) {
            std::fprintf(stderr, "no line edit \"%s\"\n", qPrintable(name));
            return 1;
        }
        edit->setText(assignment.section('=', 1));
        emit edit->editingFinished();
    }
    for (const QString& click : parser.values("click")) {
        const QString name = click.section('@', 0, 0);
        Spin(std::max(50, click.section('@', 1, 1).toInt() - static_cast<int>(shown.elapsed())));
        // The tab's own buttons first, then the window's (the playback bar's).
        auto* button = tabs->currentWidget() ? tabs->currentWidget()->findChild<QAbstractButton*>(name) : nullptr;
        if (!button)
            button = window.findChild<QAbstractButton*>(name);
        if (!button) {
            std::fprintf(stderr, "no button \"%s\"\n", qPrintable(name));
            return 1;
        }
        button->click();
    }
    const QString run = parser.value("calib-run");
    auto* calib = qobject_cast<CalibTab*>(tabs->currentWidget());
    if (!run.isEmpty() && calib) {
        Spin(300);
        calib->findChild<QPushButton*>("StartCalibButton")->click();
        if (parser.isSet("calib-speed"))
            bench.SetSpeed(0, parser.value("calib-speed").toDouble());
        if (run == "write") {
            auto* write = calib->findChild<QPushButton*>("WriteCalibButton");
            QElapsedTimer timer;
            timer.start();
            while (!write->isEnabled() && timer.elapsed() < parser.value("wait").toInt())
                Spin(50);
            write->click();
            Spin(100);
            while (window.findChild<QProgressDialog*>() && window.findChild<QProgressDialog*>()->isVisible())
                Spin(50);
            Spin(500);
        } else {
            Spin(parser.value("wait").toInt());
        }
    } else {
        Spin(std::max(0, parser.value("wait").toInt() - static_cast<int>(shown.elapsed())));
    }
    const bool saved = window.grab().save(parser.value("out"));
    window.close();
    DeviceManager::DeleteInstance();
    return saved ? 0 : 1;
}
