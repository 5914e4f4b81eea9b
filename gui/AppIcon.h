#pragma once

#include <QIcon>
#include <QImage>

namespace tarmaq::app {
// The icon at one size (the same drawing as resources/icons/tarmaq-bot.svg); needs no
// application object, so the build draws the installed icons with it.
QImage DrawAppIcon(int size);

// The application's icon: a small aircraft over a runway light, drawn at several sizes.
QIcon AppIcon();
} // namespace tarmaq::app
