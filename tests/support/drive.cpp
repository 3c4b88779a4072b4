// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/drive.h"

#include "support/guitest.h"

#include "mainwindow/kiv.h"
#include "windows/kiv1.h"
#include "windows/newtask.h"

namespace kiv::test
{

KivWindow* loadMain(Fixture& fx)
{
    fx.app().Main();
    auto* kiv = fx.app().form(u"kiv")->get<KivWindow>();
    if (kiv) {
        // Stopped only once Main has returned, so timers that Main itself starts are stopped too.
        kiv->Timer1->stop();
        kiv->Timer2->stop();
    }
    return kiv;
}

NewTaskWindow* openNewTask(Fixture& fx)
{
    fx.app().Main();
    auto* kiv = fx.app().form(u"kiv")->get<KivWindow>();
    if (!kiv)
        return nullptr;
    // click() runs the button's handlers before it returns, so the new window can be looked up
    // right after. The main window's timers are not stopped here as loadMain does.
    control<QPushButton>(kiv, "Command2")->click();
    flushDeletes();
    return fx.app().form(u"newtask")->get<NewTaskWindow>();
}

Kiv1Window* openEditor(Fixture& fx, const QString& id)
{
    fx.app().Main();
    auto* kiv = fx.app().form(u"kiv")->get<KivWindow>();
    if (!kiv)
        return nullptr;
    auto* list = control<QTreeWidget>(kiv, "ListView1");
    // The id must be the whole text of column 0; an id listed twice gives null, just like a
    // missing one.
    const QList<QTreeWidgetItem*> found = list->findItems(id, Qt::MatchExactly, 0);
    if (found.size() != 1)
        return nullptr;
    // The row has to be current before the click, as "Edit" works on the selected task.
    list->setCurrentItem(found.first());
    control<QPushButton>(kiv, "Command1")->click();
    flushDeletes();
    return fx.app().form(u"kiv1")->get<Kiv1Window>();
}

} // namespace kiv::test
