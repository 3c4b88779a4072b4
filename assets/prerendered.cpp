// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "assets/prerendered.h"

#include "assets/artwork.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>

// Each picture as kivart --source wrote it, kept in the program's read-only data: the icons
// kiv_icon<size> (their four numbers, then the pixels) and the background kiv_background
// (its width and height, where each row's runs begin, then the runs).
namespace
{
#include "pictures.inc"
} // namespace

namespace kiv::artwork
{

namespace
{

QPixmap picture(const unsigned char* stored)
{
    qint32 header[4];
    std::memcpy(header, stored, sizeof header);
    // No copy of the pixels: the pixmap shares the read-only image.
    return QPixmap::fromImage(
        QImage(stored + sizeof header, header[0], header[1], header[2], QImage::Format(header[3])));
}

// The background's pixels from x0 up to x1 of row y into out.
void backgroundRow(int y, int x0, int x1, QRgb* out)
{
    const int height = int(kiv_background[1]);
    const quint32* starts = kiv_background + 2;
    const quint32* runs = starts + height + 1;
    int x = 0;
    for (const quint32* run = runs + starts[y]; run != runs + starts[y + 1] && x < x1; ++run) {
        const int length = int(*run >> 24);
        const int from = std::max(x, x0);
        const int to = std::min(x + length, x1);
        if (from < to)
            std::fill(out + (from - x0), out + (to - x0), QRgb(0xff000000u | (*run & 0xffffffu)));
        x += length;
    }
}

} // namespace

QSize prerenderedBackgroundSize()
{
    return QSize(int(kiv_background[0]), int(kiv_background[1]));
}

void drawPrerenderedBackground(QPainter& painter, const QRect& area)
{
    const QRect part = area & QRect(QPoint(0, 0), prerenderedBackgroundSize());
    if (part.isEmpty())
        return;
    // 16 rows of the window's width are 47 KB, where the whole picture took 1.4 MB.
    constexpr int kRows = 16;
    QImage strip(part.width(), std::min(kRows, part.height()), QImage::Format_RGB32);
    for (int top = part.top(); top <= part.bottom(); top += kRows) {
        const int rows = std::min(kRows, part.bottom() + 1 - top);
        for (int i = 0; i < rows; ++i)
            backgroundRow(top + i, part.left(), part.right() + 1,
                          reinterpret_cast<QRgb*>(strip.scanLine(i)));
        painter.drawImage(QPoint(part.left(), top), strip, QRect(0, 0, part.width(), rows));
    }
}

QPixmap prerenderedBackground()
{
    const QSize size = prerenderedBackgroundSize();
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        backgroundRow(y, 0, size.width(), reinterpret_cast<QRgb*>(image.scanLine(y)));
    return QPixmap::fromImage(std::move(image));
}

QIcon prerenderedProgramIcon()
{
    const unsigned char* const stored[] = {kiv_icon16, kiv_icon22, kiv_icon24,  kiv_icon32,
                                           kiv_icon48, kiv_icon64, kiv_icon128, kiv_icon256};
    static_assert(std::size(stored) == std::size(programIconSizes));
    QIcon icon;
    for (const unsigned char* one : stored)
        icon.addPixmap(picture(one));
    return icon;
}

} // namespace kiv::artwork
