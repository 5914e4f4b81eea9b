/*
 * Draws the badge and aircraft as vector shapes in an image of the asked size, and gathers several
 * such images into one icon.
 */
#include "AppIcon.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tarmaq::app {

QImage DrawAppIcon(int size) {
    QImage pixmap(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are uninitialised; unfilled, the corners outside the badge would show
    // garbage.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Coordinates below are on a 32-unit grid: at size 16 the factor is 0.5, so the 30-unit badge
    // is 15 pixels wide.
    p.scale(size / 32.0, size / 32.0);

    // Round badge.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x5f, 0x9f));
    p.drawEllipse(QRectF(1, 1, 30, 30));

    // Aircraft seen from above, nose up.
    QPainterPath plane;
    plane.moveTo(16, 4);
    plane.cubicTo(17.4, 4, 17.8, 6, 17.8, 8);
    plane.lineTo(17.8, 13);
    // Mirrored about x = 16: wing tips at 27 and 5 are both 11 away, so move points in pairs.
    plane.lineTo(27, 18.5);
    plane.lineTo(27, 20.5);
    plane.lineTo(17.8, 17.5);
    plane.lineTo(17.6, 23.5);
    plane.lineTo(20.5, 26);
    plane.lineTo(20.5, 27.5);
    plane.lineTo(16, 26.3);
    plane.lineTo(11.5, 27.5);
    plane.lineTo(11.5, 26);
    plane.lineTo(14.4, 23.5);
    plane.lineTo(14.2, 17.5);
    plane.lineTo(5, 20.5);
    plane.lineTo(5, 18.5);
    plane.lineTo(14.2, 13);
    plane.lineTo(14.2, 8);
    plane.cubicTo(14.2, 6, 14.6, 4, 16, 4);
    plane.closeSubpath();
    p.setBrush(QColor(0xf4, 0xf7, 0xfb));
    p.drawPath(plane);
    return pixmap;
}

// QPixmap needs a QGuiApplication to exist first, unlike the QImage drawing.
QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128})
        icon.addPixmap(QPixmap::fromImage(DrawAppIcon(size)));
    return icon;
}

} // namespace tarmaq::app
