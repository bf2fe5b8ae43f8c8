#include "DeviceManager.h"
#include "MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    MainWindow window(MainWindow::Standard);
    window.show();
    const int result = application.exec();
    DeviceManager::DeleteInstance();
    return result;
}
