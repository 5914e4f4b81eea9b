#include "CountValidator.h"

namespace tarmaq::app {
namespace {

// True when `part` is `whole` with some characters taken out.
bool LeftOf(const QString& part, const QString& whole) {
    qsizetype at = 0;
    for (const QChar c : part) {
        at = whole.indexOf(c, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

} // namespace

QValidator::State CountValidator::validate(QString& input, int&) const {
    bool digits = input.size() <= MaxDigits;
    for (const QChar c : input)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (digits)
        return Acceptable;
    // Not a number the Start takes, but the user's own from the file: the Start's check
    // names it.
    return !loaded_.isEmpty() && LeftOf(input, loaded_) ? Intermediate : Invalid;
}

} // namespace tarmaq::app
