#pragma once

#include "Status.h"

#include <QString>

class QFontMetrics;

namespace tarmaq::app {

// The status line's form of a status. One whose words fit the panel is shown in them, and
// so are the bot's step texts ("Проверяем наличие прибыли сервиса...", "Авторизуемся на
// ..."), which are part of how the bot has always spoken, fit or not. The program's own
// longer texts (retries, refusals, changed pages, settings taken from the file) get a
// shorter form that keeps what matters, or are elided at the end where none fits. The
// panel's tooltip and the log always have the whole text (bot::StatusText).
QString PanelText(const bot::Status& status, const QFontMetrics& metrics, int width);

} // namespace tarmaq::app
