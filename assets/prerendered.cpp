// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "assets/prerendered.h"

#include "assets/artwork.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

// Each picture as kivart --source wrote it, kept in the program's read-only data: the icons
// kiv_icon<size> (their five numbers, then the compressed pixels) and the background
// kiv_background (its width and height, where each row's runs begin, then the runs).
namespace
{
#include "pictures.inc"
} // namespace

namespace kiv::artwork
{

namespace
{

// One icon's pixmap, its pixels unpacked into memory of its own that goes with the pixmap.
QPixmap iconPixmap(const unsigned char* stored)
{
    qint32 header[5];
    std::memcpy(header, stored, sizeof header);
    auto* pixels = new QByteArray(qUncompress(stored + sizeof header, header[4]));
    if (pixels->size() != qsizetype(header[1]) * header[2]) {
        delete pixels;
        return {};
    }
    return QPixmap::fromImage(QImage(
        reinterpret_cast<const uchar*>(pixels->constData()), header[0], header[1], header[2],
        QImage::Format(header[3]), [](void* bytes) { delete static_cast<QByteArray*>(bytes); },
        pixels));
}

const unsigned char* storedIcon(const QSize& size)
{
    const unsigned char* const stored[] = {kiv_icon16, kiv_icon22, kiv_icon24,  kiv_icon32,
                                           kiv_icon48, kiv_icon64, kiv_icon128, kiv_icon256};
    static_assert(std::size(stored) == std::size(programIconSizes));
    for (std::size_t i = 0; i < std::size(stored); ++i)
        if (size == QSize(programIconSizes[i], programIconSizes[i]))
            return stored[i];
    return nullptr;
}

// The program icon, whose pixmaps are unpacked when they are asked for and not kept: the
// window's icon is handed to the desktop once, when the window is made, and it asks for every
// size at the size it holds. What is asked at other sizes, scales or modes is answered by an
// icon of every pixmap (Qt's own, made the first time and kept), as the icon was before.
class ProgramIconEngine final : public QIconEngine
{
public:
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return storedIcon(size) ? size : whole().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (mode == QIcon::Normal && state == QIcon::Off)
            if (const unsigned char* stored = storedIcon(size))
                return iconPixmap(stored);
        return whole().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        if (scale == 1.0)
            return pixmap(size, mode, state);
        return whole().pixmap((QSizeF(size) / scale).toSize(), scale, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPaintDevice* device = painter->device();
        if ((device ? device->devicePixelRatio() : qApp->devicePixelRatio()) == 1.0 &&
            mode == QIcon::Normal && state == QIcon::Off)
            if (const unsigned char* stored = storedIcon(rect.size())) {
                painter->drawPixmap(rect, iconPixmap(stored));
                return;
            }
        whole().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        QList<QSize> sizes;
        if (mode == QIcon::Normal && state == QIcon::Off)
            for (int size : programIconSizes)
                sizes << QSize(size, size);
        return sizes;
    }
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("kiv::ProgramIconEngine"); }
    QIconEngine* clone() const override { return new ProgramIconEngine(*this); }

private:
    const QIcon& whole()
    {
        if (!whole_->has_value()) {
            QIcon icon;
            for (int size : programIconSizes)
                icon.addPixmap(iconPixmap(storedIcon(QSize(size, size))));
            whole_->emplace(std::move(icon));
        }
        return **whole_;
    }
    // Shared by the copies of the icon.
    std::shared_ptr<std::optional<QIcon>> whole_ = std::make_shared<std::optional<QIcon>>();
};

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
    return QIcon(new ProgramIconEngine);
}

} // namespace kiv::artwork
