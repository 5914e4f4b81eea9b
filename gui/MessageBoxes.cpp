#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace tarmaq::app {

bool MessageBoxes::ShowError(const QString& text) {
    // A bot left alone overnight must not pile error boxes up for nobody.
    if (errorOpen_)
        return false;
    errorOpen_ = true;
    struct Closed {
        bool& open;
        ~Closed() { open = false; }
    } closed{errorOpen_}; // also when the box's loop is left by an exception
    Error(QApplication::activeWindow(), text);
    return true;
}

MessageBoxes::Answer QtMessageBoxes::Show(QWidget* parent, const QString& text, Icon icon,
                                          Buttons buttons) {
    const auto qtIcon = icon == Icon::Stop      ? QMessageBox::Critical
                        : icon == Icon::Warning ? QMessageBox::Warning
                                                : QMessageBox::Information;
    const auto qtButtons =
        buttons == Buttons::Ok ? QMessageBox::Ok : QMessageBox::Yes | QMessageBox::No;
    QMessageBox box(qtIcon, QStringLiteral("Tarmaq Bot"), text, qtButtons, parent);
    box.setWindowModality(Qt::ApplicationModal);
    const int result = box.exec();
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

} // namespace tarmaq::app
