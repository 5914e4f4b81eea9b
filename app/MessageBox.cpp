/*
 * Asks the user through a modal box, or, while scripting is on, records the box and answers from a
 * prepared queue without opening anything. Both ways go through Show, so callers do not differ.
 * The script is one object for the whole process, set by StartScripting and reset by
 * StopScripting.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace tarmaq::app {
namespace {
struct Script {
    bool active = false;
    std::deque<MessageBox::Answer> answers;
    std::vector<MessageBox::Shown> shown;
};
Script& TheScript() {
    static Script script;
    return script;
}
} // namespace

MessageBox::Answer MessageBox::Show(QWidget* parent, const QString& text, Icon icon,
                                    Buttons buttons) {
    auto& script = TheScript();
    if (script.active) {
        script.shown.push_back({text, icon, buttons});
        // What an empty queue gives: Ok where that is the one button, otherwise No. A queued
        // answer is returned as it is, without checking it against the buttons.
        Answer answer = buttons == Buttons::Ok ? Answer::Ok : Answer::No;
        if (!script.answers.empty()) {
            answer = script.answers.front();
            script.answers.pop_front();
        }
        return answer;
    }
    const auto qtIcon = icon == Icon::Stop      ? QMessageBox::Critical
                        : icon == Icon::Warning ? QMessageBox::Warning
                                                : QMessageBox::Information;
    const auto qtButtons = buttons == Buttons::Ok ? QMessageBox::Ok
                                                  : QMessageBox::Yes | QMessageBox::No;
    QMessageBox box(qtIcon, QStringLiteral("Tarmaq Bot"), text, qtButtons, parent);
    box.setWindowModality(Qt::ApplicationModal);
    const int result = box.exec();
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    // Anything but Yes, such as closing the box, counts as No.
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

// Drops leftovers of an earlier script, both answers and recorded boxes.
void MessageBox::StartScripting(std::deque<Answer> answers) {
    auto& script = TheScript();
    script.active = true;
    script.answers = std::move(answers);
    script.shown.clear();
}

void MessageBox::StopScripting() { TheScript() = Script{}; }

const std::vector<MessageBox::Shown>& MessageBox::ShownBoxes() { return TheScript().shown; }

void MessageBox::ClearShown() { TheScript().shown.clear(); }

} // namespace tarmaq::app
