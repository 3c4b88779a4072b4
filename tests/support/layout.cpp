// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/layout.h"

#include <QStringList>
#include <QWidget>
#include <cstring>
#include <stdexcept>

namespace kiv::test
{

namespace
{
// The main window's Label5, placed as designed, reads "280,392 177x17".
QString text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
} // namespace

// The result refers into the caller's table and lasts only as long as that table does.
const Place& placeOf(std::span<const Place> table, const char* name)
{
    for (const Place& p : table)
        if (std::strcmp(p.name, name) == 0)
            return p;
    throw std::logic_error(std::string("no place named ") + name);
}

QString layoutDifferences(const QWidget* window, std::span<const Place> table, QPoint origin,
                          bool controlsOnly)
{
    QStringList said;
    std::span<const Place> controls = table;
    if (!controlsOnly) {
        // Only the size is compared, not where the window stands on the screen: 10935 by 6615
        // twips ask for 729x441 pixels. The table needs at least one row here.
        const QSize want = pixels(table.front()).size();
        if (window->size() != want)
            said << QStringLiteral("%1: size %2x%3, the design's %4x%5")
                        .arg(QString::fromLatin1(table.front().name))
                        .arg(window->width())
                        .arg(window->height())
                        .arg(want.width())
                        .arg(want.height());
        // findChild searches the window's descendants, not the window itself, so the window's own
        // row is left out.
        controls = table.subspan(1);
    }
    for (const Place& p : controls) {
        const auto* c = window->findChild<const QWidget*>(QString::fromLatin1(p.name));
        // geometry() is relative to the control's parent; origin shifts the design's place by the
        // same amount as the client area.
        const QRect want = pixels(p, origin);
        if (!c)
            said << QStringLiteral("%1: no such control").arg(QString::fromLatin1(p.name));
        else if (c->geometry() != want)
            said << QStringLiteral("%1: at %2, the design's %3")
                        .arg(QString::fromLatin1(p.name), text(c->geometry()), text(want));
    }
    return said.join(u'\n');
}

} // namespace kiv::test
