// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/taskwindow.h"

#include "kit/hosts.h"

#include <QKeyEvent>

namespace kiv::taskwindow
{

namespace
{
// The lambdas capture the caller's pointer variable, not its present value, so a box assigned
// later is found. That variable must outlive the returned field, and the box must exist before
// either lambda runs.
timefields::Field boxField(QLineEdit* const& box)
{
    return {[&box] { return box->text(); }, [&box](const QString& text) { box->setText(text); }};
}

class NewLineKeys : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* box = qobject_cast<QPlainTextEdit*>(watched);
        // Only the Shift bit is tested, so Ctrl+Shift+Enter matches too. Read-only boxes and other
        // keys keep their normal handling.
        if (!box || box->isReadOnly() ||
            (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            !(key->modifiers() & Qt::ShiftModifier))
            return false;
        // A new paragraph, as a plain Enter makes it.
        box->textCursor().insertBlock();
        box->ensureCursorVisible();
        // Consumes the key press; otherwise the box would also insert its own line separator.
        return true;
    }
};
} // namespace

timefields::TimeFields alarmFields(FormHost& app, QLineEdit* const& hour, QLineEdit* const& minute,
                                   QString& alarmTime)
{
    return timefields::TimeFields(
        boxField(hour), boxField(minute),
        [&app](const QString& message) {
            app.messages().show(message, MessageBox::Icon::Critical);
        },
        alarmTime);
}

void typedNewLines(QPlainTextEdit* box)
{
    // The box is the filter's parent and deletes it with itself.
    box->installEventFilter(new NewLineKeys(box));
}

void useLayoutFont(QWidget* window)
{
    // Changes a copy of the window's font, so family and weight stay as they were.
    QFont small = window->font();
    small.setPointSizeF(8);
    window->setFont(small);
}

} // namespace kiv::taskwindow
