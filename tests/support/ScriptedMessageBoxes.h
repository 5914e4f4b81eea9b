#pragma once

// Message boxes that no test waits on: each takes the next scripted answer and is recorded.

#include "MessageBoxes.h"

#include <deque>
#include <optional>
#include <vector>

namespace tarmaq::test {

class ScriptedMessageBoxes : public app::MessageBoxes {
public:
    struct Box {
        QString text;
        Icon icon;
        Buttons buttons;
    };

    // From now on the boxes take these answers in turn (Ok or No once they run out); what
    // was recorded so far is forgotten.
    void Script(std::deque<Answer> answers) {
        answers_ = std::move(answers);
        shown_.clear();
    }
    // The boxes shown, oldest first.
    const std::vector<Box>& Shown() const { return shown_; }
    void ClearShown() { shown_.clear(); }

    Answer Show(QWidget*, const QString& text, Icon icon, Buttons buttons) override {
        shown_.push_back({text, icon, buttons});
        if (answers_.empty())
            return buttons == Buttons::Ok ? Answer::Ok : Answer::No;
        const Answer answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

    // The lines the text boxes take in turn (cancelled once they run out); each box's text is
    // recorded among the boxes shown, with the Ok button.
    void ScriptTexts(std::deque<std::optional<QString>> texts) { texts_ = std::move(texts); }
    std::optional<QString> AskText(QWidget*, const QString& text) override {
        shown_.push_back({text, Icon::Information, Buttons::Ok});
        if (texts_.empty() || !texts_.front()) {
            if (!texts_.empty())
                texts_.pop_front();
            return std::nullopt;
        }
        const QString typed = *texts_.front();
        texts_.pop_front();
        return typed;
    }

private:
    std::deque<Answer> answers_;
    std::deque<std::optional<QString>> texts_;
    std::vector<Box> shown_;
};

} // namespace tarmaq::test
