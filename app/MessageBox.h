#pragma once

#include <QString>

#include <deque>
#include <vector>

class QWidget;

namespace tarmaq::app {

// The program's modal message boxes, captioned "Tarmaq Bot". Tests script the answers so
// that no test ever waits on a dialog.
class MessageBox {
public:
    enum class Icon { Stop, Warning, Information };
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No };

    struct Shown {
        QString text;
        Icon icon;
        Buttons buttons;
    };

    static Answer Show(QWidget* parent, const QString& text, Icon icon, Buttons buttons);
    static void Error(QWidget* parent, const QString& text) {
        Show(parent, text, Icon::Stop, Buttons::Ok);
    }

    // For tests: from now on boxes are not shown; each takes the next scripted answer
    // (Ok or No when the script is empty) and is recorded.
    static void StartScripting(std::deque<Answer> answers = {});
    static void StopScripting();
    static const std::vector<Shown>& ShownBoxes();
    static void ClearShown();
};

} // namespace tarmaq::app
