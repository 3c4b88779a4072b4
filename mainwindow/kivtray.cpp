// The main window's notification-area icon and its menu.
#include "mainwindow/kiv.h"

#include "app/app.h"

#include <QApplication>

namespace kiv
{

int KivWindow::ShowProgramInTray()
{
    app.trayShown = true;
    return 1;
}

void KivWindow::RemoveTrayIcon()
{
    app.trayShown = false;
}

void KivWindow::NoSysIcon(bool& maxIcon)
{
    if (maxIcon) {
        setVisible(true);
        RemoveTrayIcon();
        mnuCTRL->setText(QStringLiteral("H&ide"));
    } else {
        setVisible(false);
        ShowProgramInTray();
        mnuCTRL->setText(QStringLiteral("J&ump"));
    }
}

void KivWindow::mnuCTRL_Click()
{
    bool maxIcon = app.trayShown;
    NoSysIcon(maxIcon);
}

void KivWindow::mnuExit_Click()
{
    RemoveTrayIcon();
    app.services().exit(0);
}

} // namespace kiv
