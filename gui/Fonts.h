#pragma once

class QWidget;

namespace tarmaq::app {

// The window is laid out for Tahoma. Where the system has none, a font with Tahoma's
// metrics is taken from where a Debian desktop keeps one (Wine's fonts, fonts-wine).
// False when neither is there.
bool ProvideTahoma();

// Widens the check boxes, radio buttons and one-line labels under `root` whose caption
// the font in use would cut, as far as their parent has room.
void FitCaptions(QWidget* root);

} // namespace tarmaq::app
