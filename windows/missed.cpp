// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/missed.h"

#include "windows/bell.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

namespace kiv
{

MissedWindow::MissedWindow(FormHost& owner, MissedHost& host) : FormWidget(owner), host_(host)
{
    setObjectName(QStringLiteral("missed"));
    setAccessibleName(QStringLiteral("Missed alarms"));
    setWindowTitle(QStringLiteral("Missed alarms"));
    // The alarm window's colours: the same kind of news.
    setAutoFillBackground(true);
    {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(0, 0, 0));
        pal.setColor(QPalette::WindowText, QColor(255, 255, 0));
        setPalette(pal);
    }

    Label1 = makeCaptioned<QLabel>(this, QStringLiteral("Label1"), QStringLiteral("Missed alarms"),
                                   twips(120, 60, 6495, 315));
    QFont titleFont = Label1->font();
    titleFont.setBold(true);
    Label1->setFont(titleFont);

    List1 =
        makeControl<QListWidget>(this, QStringLiteral("List1"),
                                 QStringLiteral("Missed alarms list"), twips(120, 420, 6495, 2415));
    List1->setWordWrap(true);
    List1->setTextElideMode(Qt::ElideNone);
    blackAndYellow(List1);
    QFont listFont = List1->font();
    listFont.setPointSizeF(8);
    List1->setFont(listFont);

    Command1 = makeCaptioned<QPushButton>(this, QStringLiteral("Command1"), QStringLiteral("OK"),
                                          twips(0, 2940, 6735, 495));
    connect(Command1, &QPushButton::clicked, this, &MissedWindow::Command1_Click);
    // Esc is "OK" too (keyPressEvent), behind the same guard as the button's keys.
    Command1->installEventFilter(this);
    // It opens by itself, while the user may be typing elsewhere: shown in front, but the
    // keyboard stays where it is until the user turns to this window.
    setAttribute(Qt::WA_ShowWithoutActivating);

    setTabOrder(List1, Command1);
    setClientSize(twips(0, 0, 6735, 3435).size());
    placeBesideTheAlarm();
    Command1->setFocus();
}

void MissedWindow::placeBesideTheAlarm()
{
    // The alarm window opens centred; on that spot both looked like one window, each half
    // hidden. This one goes below it, or above it on a screen too short for that.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    constexpr int gap = 8;
    const QRect area = screen->availableGeometry();
    const QRect alarm = BellWindow::homeRect();
    QPoint at(area.center().x() - width() / 2, alarm.bottom() + 1 + gap);
    if (at.y() + height() > area.bottom() + 1)
        at.setY(alarm.top() - gap - height());
    move(centredInside(size(), area).topLeft().x(), std::max(at.y(), area.top()));
}

void MissedWindow::Form_Load()
{
    showLines();
}

void MissedWindow::showLines()
{
    List1->clear();
    if (const QString problem = host_.writeProblem(); !problem.isEmpty())
        List1->addItem(problem);
    List1->addItems(host_.missedLines());
    List1->scrollToBottom();
}

void MissedWindow::Command1_Click()
{
    host_.clearMissed();
}

bool MissedWindow::keysWanted() const
{
    return active_.isValid() && active_.elapsed() >= kKeyGuardMs;
}

void MissedWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange)
        isActiveWindow() ? active_.start() : active_.invalidate();
    FormWidget::changeEvent(event);
}

bool MissedWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Command1 &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && !keysWanted())
        return true;
    return FormWidget::eventFilter(watched, event);
}

void MissedWindow::showEvent(QShowEvent* event)
{
    FormWidget::showEvent(event);
    // A window mapped without the focus goes below the active one (openbox does so): once
    // the window manager has it, it is raised in front. The focus stays where it is.
    constexpr int kManagedMs = 250;
    QTimer::singleShot(kManagedMs, this, [this] {
        if (isVisible())
            raise();
    });
}

void MissedWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (keysWanted())
            Command1_Click();
        return;
    }
    FormWidget::keyPressEvent(event);
}

void MissedWindow::closeEvent(QCloseEvent* event)
{
    // A close from the window manager is "OK".
    event->ignore();
    Command1_Click();
}

} // namespace kiv
