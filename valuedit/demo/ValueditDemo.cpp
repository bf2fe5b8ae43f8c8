// Shows every display mode of the value field, a selector that switches them all,
// and one field counted up by a worker thread.
// Usage: valuedit_demo [--press <selector button name>] [--quit-after <ms>]
#include "Valuedit.h"
#include "ValueditSelect.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace
{
// setUp runs once on a new, empty field. Within it, alignment, width, scale and postfix come
// before the value, because those setters do not render by themselves.
struct Row
{
    const char* label;
    std::function<void(Valuedit&)> setUp;
};
} // namespace

int main(int argc, char* argv[])
{
    // Must exist before the first widget; being declared first, it is also destroyed after the
    // window and its children.
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Value fields"));
    auto* grid = new QGridLayout(&window);

    auto* select = new ValueditSelect(&window);
    grid->addWidget(new QLabel(QStringLiteral("All fields:"), &window), 0, 0, Qt::AlignRight);
    grid->addWidget(select, 0, 1, Qt::AlignLeft);

    // Each entry exercises one rule of the field. The hexadecimal pair shows 1 ab cd against 1a bc
    // d, the zero scale shows n/a, and the cleared one ends with empty text but keeps the H on its
    // button from the render of 77.
    const Row rows[] = {
        {"Decimal", [](Valuedit& f) { f.SetUInt(1234567); }},
        {"Decimal, negative", [](Valuedit& f) { f.SetInt(-1234567); }},
        {"Decimal, groups from left", [](Valuedit& f) { f.SetAlignment(Valuedit::FromLeft); f.SetUInt(1234567); }},
        {"Decimal with postfix", [](Valuedit& f) { f.SetPostfix(QStringLiteral(" counts")); f.SetUInt(4096); }},
        {"Hexadecimal", [](Valuedit& f) { f.SwitchToHex(); f.SetUInt(0x1abcd); }},
        {"Hexadecimal, groups from left", [](Valuedit& f) { f.SetAlignment(Valuedit::FromLeft); f.SwitchToHex(); f.SetUInt(0x1abcd); }},
        {"Hexadecimal of -1", [](Valuedit& f) { f.SwitchToHex(); f.SetInt(-1); }},
        {"Binary, 12 bits", [](Valuedit& f) { f.SetBitLength(12); f.SwitchToBin(); f.SetUInt(5); }},
        {"Binary, 32 bits from left", [](Valuedit& f) { f.SetBitLength(32); f.SetAlignment(Valuedit::FromLeft); f.SwitchToBin(); f.SetUInt(0xa5a5); }},
        {"Degree (1000 x 4 per turn)", [](Valuedit& f) { f.SetAngleParameters(1000, 4); f.SwitchToDeg(); f.SetUInt(1000); }},
        {"Degree with postfix", [](Valuedit& f) { f.SetAngleParameters(3600, 1); f.SetPostfix(QStringLiteral(" abs")); f.SwitchToDeg(); f.SetInt(-15); }},
        {"Micrometre (20 per mm)", [](Valuedit& f) { f.SetLinearParameters(0, 20); f.SwitchToMu(); f.SetUInt(3); }},
        {"Micrometre, negative", [](Valuedit& f) { f.SetLinearParameters(0, 3); f.SwitchToMu(); f.SetInt(-1); }},
        {"Degree, zero scale", [](Valuedit& f) { f.SetAngleParameters(0, 4); f.SwitchToDeg(); f.SetUInt(5); }},
        {"Cleared", [](Valuedit& f) { f.SwitchToHex(); f.SetUInt(77); f.Clear(); }},
    };

    int line = 1;
    for (const Row& row : rows)
    {
        auto* field = new Valuedit(&window);
        field->setMinimumSize(330, 30);
        row.setUp(*field);
        grid->addWidget(new QLabel(QString::fromUtf8(row.label), &window), line, 0, Qt::AlignRight);
        grid->addWidget(field, line, 1);
        ++line;
    }

    auto* live = new Valuedit(&window);
    live->setMinimumSize(330, 30);
    // One turn is 3600 * 1 counts, so each step of the worker adds 0.10 degrees once this field is
    // switched to Deg.
    live->SetAngleParameters(3600, 1);
    grid->addWidget(new QLabel(QStringLiteral("Worker thread, 60 Hz"), &window), line, 0, Qt::AlignRight);
    grid->addWidget(live, line, 1);

    // Runs after the live field is created, so that one is connected too. The leading 2 and 1 are
    // the codes that the SIGNAL and SLOT macros put before a signature; such strings are matched
    // at run time, so a renamed signal or slot still compiles. Fields without the fitting scale
    // ignore a switch to Deg or Mu.
    for (Valuedit* field : window.findChildren<Valuedit*>())
        QObject::connect(select, "2DisplayChanged(DisplayMode)", field, "1SwitchToMode(DisplayMode)");

    std::atomic<bool> stop{false};
    std::thread worker([&] {
        unsigned count = 0;
        while (!stop.load())
        {
            // The first call stores 0 in an empty field and still counts as a change. Its
            // DataChanged is queued to the GUI thread and waits there until the event loop runs.
            live->SetUInt(count++);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    });

    const QStringList args = QCoreApplication::arguments();
    const int quitIndex = args.indexOf(QStringLiteral("--quit-after"));
    // Text that is not a number converts to 0, which quits as soon as the event loop starts.
    if (quitIndex >= 0 && quitIndex + 1 < args.size())
        QTimer::singleShot(args.at(quitIndex + 1).toInt(), &app, &QCoreApplication::quit);

    const int pressIndex = args.indexOf(QStringLiteral("--press"));
    if (pressIndex >= 0 && pressIndex + 1 < args.size())
    {
        const QString name = args.at(pressIndex + 1);
        // The name is copied into the lambda because it runs after this block has ended. With
        // select as context the call is dropped if the selector is gone, and a name that matches
        // no button does nothing. A quit time below 300 ms ends the program before the press.
        QTimer::singleShot(300, select, [select, name] {
            if (QPushButton* button = select->findChild<QPushButton*>(name))
                button->click();
        });
    }

    window.move(0, 0);
    window.show();
    const int result = app.exec();
    // The flag has to be set before join, or the loop would never end. The join has to come before
    // main returns, since the worker uses live, which the window deletes, and destroying a
    // joinable std::thread terminates the program.
    stop = true;
    worker.join();
    return result;
}
