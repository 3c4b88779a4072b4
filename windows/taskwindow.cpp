// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/taskwindow.h"

#include "app/hosts.h"

namespace kiv::taskwindow
{

namespace
{
timefields::Field boxField(QLineEdit* const& box)
{
    // Both lambdas refer to the caller's pointer variable itself, so it must outlive the field and
    // point to a box before either runs.
    return {[&box] { return box->text(); }, [&box](const QString& text) { box->setText(text); }};
}
} // namespace

timefields::TimeFields alarmFields(FormHost& app, QLineEdit* const& hour, QLineEdit* const& minute,
                                   QString& alarmTime)
{
    // The message callback keeps a reference to app, so app must outlive the returned rules.
    return timefields::TimeFields(
        boxField(hour), boxField(minute),
        [&app](const QString& message) {
            app.messages().show(message, MessageBox::Icon::Critical);
        },
        alarmTime);
}

void useLayoutFont(QWidget* window)
{
    QFont small = window->font();
    // This changes a local copy of the font; the window takes the size only through setFont.
    small.setPointSizeF(8);
    window->setFont(small);
}

} // namespace kiv::taskwindow
