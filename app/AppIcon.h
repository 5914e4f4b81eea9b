#pragma once

#include <QIcon>

namespace tarmaq::app {
// The application's icon: a small aircraft over a runway light, drawn at several sizes.
QIcon AppIcon();
} // namespace tarmaq::app
