#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tarmaq::app {

// The program's modal message boxes, captioned "Tarmaq Bot". The window and the start-up
// are given the boxes they show; the program's are QtMessageBoxes.
class MessageBoxes {
public:
    enum class Icon { Stop, Warning, Information };
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No };

    virtual ~MessageBoxes() = default;

    // Shows the box over parent (none: over no window) and returns once it is closed, with
    // the button pressed; an Ok box answers Ok.
    virtual Answer Show(QWidget* parent, const QString& text, Icon icon, Buttons buttons) = 0;

    // Opens a box with one Ok button over parent and returns at once; closed is called
    // once it is closed. Boxes that no one waits on close before this returns.
    virtual void Open(QWidget* parent, const QString& text, Icon icon,
                      std::function<void()> closed) {
        Show(parent, text, icon, Buttons::Ok);
        closed();
    }

    // Asks for a line of text over parent, with what it is for, and returns once the box is
    // closed: the line typed, or nullopt when it was cancelled (boxes that ask nothing).
    virtual std::optional<QString> AskText(QWidget* /*parent*/, const QString& /*text*/) {
        return std::nullopt;
    }

    // A box with the stop icon and one Ok button.
    void Error(QWidget* parent, const QString& text) {
        Show(parent, text, Icon::Stop, Buttons::Ok);
    }

    // The error box for what escapes an event handler or the start-up, over the active
    // window. One at a time: false when one of these boxes is open already, and this one
    // is not shown.
    bool ShowError(const QString& text);
    // The same box opened: ShowError's rule of one at a time, and closed is called once
    // it is closed (never when it was not shown).
    bool OpenError(const QString& text, std::function<void()> closed);

private:
    bool errorOpen_ = false; // an error box of ShowError's is open
};

// The boxes as the player sees them: QMessageBox, application-modal.
class QtMessageBoxes final : public MessageBoxes {
public:
    Answer Show(QWidget* parent, const QString& text, Icon icon, Buttons buttons) override;
    void Open(QWidget* parent, const QString& text, Icon icon,
              std::function<void()> closed) override;
    std::optional<QString> AskText(QWidget* parent, const QString& text) override;
};

} // namespace tarmaq::app
