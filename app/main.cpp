#include "ProcessEntry.h"

#include <QApplication>
#include <QMainWindow>

namespace {

int startApplication(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Pelvar SSH"));
    window.resize(1200, 780);
    window.setMinimumSize(1000, 650);
    window.show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    return ProcessEntry::main(argc, argv, startApplication);
}
