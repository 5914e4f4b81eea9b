// tarmaq-bot-icons OUTDIR: draws the program's icon into OUTDIR/<size>x<size>/apps/ for
// the hicolor icon theme. Run by the build; needs no display.
#include "AppIcon.h"

#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tarmaq-bot-icons OUTDIR\n", stderr);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        if (!QDir().mkpath(dir) ||
            !tarmaq::app::DrawAppIcon(size).save(dir + QStringLiteral("/tarmaq-bot.png"))) {
            std::fprintf(stderr, "cannot write the %dx%d icon under %s\n", size, size, argv[1]);
            return 1;
        }
    }
    return 0;
}
