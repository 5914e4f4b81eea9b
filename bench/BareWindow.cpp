// The floor of bench/startup.sh: a bare Qt Widgets window of the program's size, titled
// "Bare Qt Window", shown until the program is ended. Nothing else: no style sheet, no
// engine, no settings.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt Window"));
    window.setFixedSize(392, 435); // the main window's
    window.show();
    return application.exec();
}
