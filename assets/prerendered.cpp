// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "assets/prerendered.h"

#include "assets/artwork.h"

#include <QImage>
#include <cstring>

// Each picture as kivart --source wrote it (its four numbers, then the pixels), kept in the
// program's read-only data: kiv_background and kiv_icon<size>.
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

} // namespace

QPixmap prerenderedBackground()
{
    return picture(kiv_background);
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
