/*
 * Makes up for a missing or wider font in a window laid out for Tahoma: ProvideTahoma registers
 * substitutes, and FitCaptions then widens captions by their size hints, so the fonts must be in
 * place first.
 */
#include "Fonts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QRadioButton>

#include <algorithm>

namespace tarmaq::app {

bool ProvideTahoma() {
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        return true;
    bool added = false;
    // The call stands before the `||`, so the bold file is loaded even when the regular one
    // succeeded.
    for (const char* file :
         {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
        added = QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0 || added;
    return added;
}

void FitCaptions(QWidget* root) {
    const auto fit = [](QWidget* widget) {
        QWidget* parent = widget->parentWidget();
        const int needed = widget->sizeHint().width();
        if (!parent || needed <= widget->width())
            return;
        // Growth stops at the parent's right edge: at x 150 with that edge at 199, a width of 40
        // needing 80 becomes 49.
        const int room = parent->contentsRect().right() - widget->x();
        widget->resize(std::max(widget->width(), std::min(needed, room)), widget->height());
    };
    for (auto* button : root->findChildren<QAbstractButton*>())
        if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
            fit(button);
    for (auto* label : root->findChildren<QLabel*>())
        if (!label->wordWrap() && !label->text().contains(QLatin1Char('\n')))
            fit(label);
}

} // namespace tarmaq::app
