/*
 * Shows the program's message boxes through Qt in two ways: Show and AskText wait for the answer,
 * while Open returns at once and reports through a callback. The error helpers of the base class
 * reach the box through the virtual Show and Open, so their rule of one error box at a time holds
 * for whichever implementation is used. ShowError and OpenError share one flag for that rule, so a
 * box opened by either keeps the other from showing a second.
 */
#include "MessageBoxes.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace tarmaq::app {

bool MessageBoxes::ShowError(const QString& text) {
    // A bot left alone overnight must not pile error boxes up for nobody.
    if (errorOpen_)
        return false;
    errorOpen_ = true;
    // The flag has to stay set until Error returns: the box runs an event loop of its own, and a
    // handler called from it may come back into ShowError.
    struct Closed {
        bool& open;
        ~Closed() { open = false; }
    } closed{errorOpen_}; // also when the box's loop is left by an exception
    Error(QApplication::activeWindow(), text);
    return true;
}

bool MessageBoxes::OpenError(const QString& text, std::function<void()> closed) {
    if (errorOpen_)
        return false;
    // Set before Open, because the base class's Open calls closed before it returns; set
    // afterwards, the flag would stay true with no box open. The callback holds this object, which
    // therefore has to outlive the box.
    errorOpen_ = true;
    try {
        Open(QApplication::activeWindow(), text, Icon::Stop, [this, closed = std::move(closed)] {
            // Cleared first, so that closed may itself open the next error box.
            errorOpen_ = false;
            closed();
        });
    } catch (...) {
        errorOpen_ = false;
        throw;
    }
    return true;
}

namespace {
QMessageBox::Icon QtIcon(MessageBoxes::Icon icon) {
    using Icon = MessageBoxes::Icon;
    return icon == Icon::Stop      ? QMessageBox::Critical
           : icon == Icon::Warning ? QMessageBox::Warning
                                   : QMessageBox::Information;
}
} // namespace

void QtMessageBoxes::Open(QWidget* parent, const QString& text, Icon icon,
                          std::function<void()> closed) {
    auto* box =
        new QMessageBox(QtIcon(icon), QStringLiteral("Tarmaq Bot"), text, QMessageBox::Ok, parent);
    // Nothing keeps a pointer to the box, so it deletes itself on closing.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    QObject::connect(box, &QDialog::finished, box, [closed = std::move(closed)] { closed(); });
    box->show();
}

MessageBoxes::Answer QtMessageBoxes::Show(QWidget* parent, const QString& text, Icon icon,
                                          Buttons buttons) {
    const auto qtIcon = QtIcon(icon);
    const auto qtButtons =
        buttons == Buttons::Ok ? QMessageBox::Ok : QMessageBox::Yes | QMessageBox::No;
    QMessageBox box(qtIcon, QStringLiteral("Tarmaq Bot"), text, qtButtons, parent);
    box.setWindowModality(Qt::ApplicationModal);
    const int result = box.exec();
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    // Closing the box by Escape counts as No.
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

std::optional<QString> QtMessageBoxes::AskText(QWidget* parent, const QString& text) {
    QInputDialog box(parent);
    box.setWindowTitle(QStringLiteral("Tarmaq Bot"));
    box.setLabelText(text);
    box.setOkButtonText(QStringLiteral("ОК"));
    box.setCancelButtonText(QStringLiteral("Отмена"));
    box.setWindowModality(Qt::ApplicationModal);
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    // A line accepted while empty comes back as an empty string, which differs from the nullopt of
    // a cancelled box.
    return box.textValue();
}

} // namespace tarmaq::app
