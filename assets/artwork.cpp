// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "assets/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace kiv::artwork
{

// Paints the background, the icon and the list marks with QPainter, so the result depends on the
// numbers here and on no image file. Each function builds its own pixmap and hands it back; they
// share no state. programIcon gathers one programIconPixmap for every entry of programIconSizes,
// each drawn afresh at its size rather than scaled down from a bigger one.
QPixmap backgroundPicture()
{
    QPixmap picture(730, 500);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 500);
    sky.setColorAt(0.0, QColor(24, 38, 64));
    sky.setColorAt(0.85, QColor(58, 92, 132));
    sky.setColorAt(1.0, QColor(20, 20, 28));
    p.fillRect(picture.rect(), sky);
    // Soft rings, like the sound of a bell spreading out.
    p.setBrush(Qt::NoBrush);
    // The radii run from 60 to 500 and the opacity falls from 18 to 10. The centre lies near the
    // lower right corner, so the picture's edges cut the larger rings.
    for (int i = 0; i < 9; ++i) {
        p.setPen(QPen(QColor(255, 255, 255, 18 - i), 2));
        const int r = 60 + i * 55;
        p.drawEllipse(QPoint(640, 470), r, r);
    }
    return picture;
}

QPixmap programIconPixmap(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing below is laid out on a 32 x 32 grid; at size 16 the factor is 0.5, pen widths
    // included.
    p.scale(size / 32.0, size / 32.0);
    QRadialGradient face(12, 10, 20);
    face.setColorAt(0, QColor(70, 110, 170));
    face.setColorAt(1, QColor(20, 36, 70));
    p.setPen(QPen(QColor(10, 16, 30), 1));
    p.setBrush(face);
    p.drawEllipse(QRectF(1, 1, 30, 30));
    // The bell.
    QPainterPath bell;
    bell.moveTo(9, 22);
    bell.cubicTo(11, 20, 10, 9, 16, 8);
    bell.cubicTo(22, 9, 21, 20, 23, 22);
    bell.closeSubpath();
    p.setPen(QPen(QColor(120, 80, 0), 1));
    p.setBrush(QColor(255, 204, 0));
    p.drawPath(bell);
    p.drawEllipse(QRectF(14.5, 22, 3, 3));
    p.setBrush(QColor(255, 230, 120));
    p.drawEllipse(QRectF(15, 6, 2, 2.5));
    return pixmap;
}

QIcon programIcon()
{
    QIcon icon;
    for (int size : programIconSizes)
        icon.addPixmap(programIconPixmap(size));
    return icon;
}

QPixmap sortMark(int image)
{
    QPixmap mark(10, 10);
    QPainter p;
    if (image == 1) {
        mark.fill(Qt::transparent);
        // Begun only after fill, which must not run on a pixmap that is being painted.
        p.begin(&mark);
        p.setBrush(QColor(51, 102, 153));
    } else {
        mark.fill(Qt::white);
        p.begin(&mark);
        p.setBrush(QColor(76, 76, 76));
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(0.5, 0.5, 9, 9));
    p.end();
    return mark;
}

} // namespace kiv::artwork
