#pragma once

#include <QString>

class QFontMetrics;

namespace tarmaq::app {

// The status line's form of a status text. A text that fits the panel is shown as it is,
// and so are the bot's step texts ("Проверяем наличие прибыли сервиса...", "Авторизуемся
// на ..."), which are part of how the bot has always spoken, fit or not. The program's own
// longer texts (retries, refusals, changed pages, settings taken from the file) get a
// shorter form that keeps what matters, or are elided at the end where none fits. The
// panel's tooltip and the log always have the whole text.
QString PanelText(const QString& text, const QFontMetrics& metrics, int width);

// True for the bot's step texts, which the panel never changes.
bool IsStepText(const QString& text);

} // namespace tarmaq::app
