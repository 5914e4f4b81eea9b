#pragma once

#include <QValidator>

namespace tarmaq::app {

// What the number fields take as they are typed: up to two digits. A value the settings
// file gave the field is taken as it is, and so is what is left of it as it is deleted,
// so that it shows whole and is mended by typing over it; nothing else is typed in.
class CountValidator : public QValidator {
    Q_OBJECT
public:
    static constexpr int MaxDigits = 2;

    using QValidator::QValidator;
    // The value just put in the field from the file.
    void SetLoaded(const QString& text) { loaded_ = text; }
    State validate(QString& input, int& pos) const override;

private:
    QString loaded_;
};

} // namespace tarmaq::app
