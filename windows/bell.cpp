// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/bell.h"

#include "store/tasks.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace kiv
{

BellWindow::BellWindow(FormHost& owner, BellHost& host) : FormWidget(owner), host_(host)
{
    setObjectName(QStringLiteral("bell"));
    setAccessibleName(QStringLiteral("Alarm"));

    // The whole description: long lines wrap, many lines scroll.
    Text1 = makeControl<QPlainTextEdit>(
        this, QStringLiteral("Text1"), QStringLiteral("Task description"), twips(0, 0, 5535, 1695));
    Text1->setReadOnly(true);
    Text1->setFrameShape(QFrame::NoFrame);
    Text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Text1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Text1->setTabChangesFocus(true);
    Text1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text1Lines_ = new LongLines(Text1);
    const auto greenOnBlack = [](QWidget* w, QPalette::ColorRole back, QPalette::ColorRole text) {
        QPalette pal = w->palette();
        pal.setColor(back, QColor(0, 0, 0));
        pal.setColor(text, QColor(0, 255, 0));
        w->setPalette(pal);
        w->setAutoFillBackground(true);
    };
    greenOnBlack(Text1, QPalette::Base, QPalette::Text);

    Label2 = makeControl<QLabel>(this, QStringLiteral("Label2"), QStringLiteral("Alarm time"),
                                 twips(5535, 0, 1200, 1695));
    Label2->setAlignment(Qt::AlignCenter);
    {
        QFont f = Label2->font();
        f.setPointSizeF(f.pointSizeF() * 1.6);
        f.setBold(true);
        Label2->setFont(f);
    }
    greenOnBlack(Label2, QPalette::Window, QPalette::WindowText);

    Label1 = makeControl<QLabel>(this, QStringLiteral("Label1"), QStringLiteral("Alarm bar"),
                                 twips(0, 1680, 6735, 135));
    Label1->setAutoFillBackground(true);
    {
        QPalette pal = Label1->palette();
        pal.setColor(QPalette::Window, QColor(255, 0, 0));
        Label1->setPalette(pal);
    }
    Label1->hide();

    Command1 = makeCaptioned<QPushButton>(this, QStringLiteral("Command1"),
                                          QStringLiteral("S n o o z e"), twips(0, 1800, 6735, 495));
    // Neither default nor cancel: Enter and Esc in the text do not snooze.
    Command1->setAutoDefault(false);
    Command1->setDefault(false);
    connect(Command1, &QPushButton::clicked, this, &BellWindow::Command1_Click);
    Command1->installEventFilter(this);

    setTabOrder(Text1, Command1);

    // "Remind me again": the window's one context menu (the description's own copy menu
    // gives way to it); nothing of the window moves for it.
    RemindMenu = new QMenu(this);
    RemindMenu->setObjectName(QStringLiteral("RemindMenu"));
    RemindMenu->setAccessibleName(QStringLiteral("Remind me again"));
    for (const alarm::RemindAgain choice : alarm::remindAgainChoices()) {
        QAction* item = RemindMenu->addAction(alarm::remindAgainCaption(choice));
        connect(item, &QAction::triggered, this, [this, choice] { remindAgain(choice); });
    }
    RemindMenu->installEventFilter(this);
    Text1->setContextMenuPolicy(Qt::NoContextMenu);
    Text1->installEventFilter(this);

    Timer1 = addTimer("Timer1", 500, &BellWindow::Timer1_Timer);
    Timer2 = addTimer("Timer2", 500, &BellWindow::Timer2_Timer);

    setClientSize(homeRect().size());
    Text1->setFocus();
}

QRect BellWindow::homeRect()
{
    const QSize size = twips(0, 0, 6735, 2295).size();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(QPoint(0, 0), size);
    return centredInside(size, screen->availableGeometry());
}

void BellWindow::Form_Load()
{
    loadDescription();
    Timer1->start();
}

void BellWindow::loadDescription()
{
    // A menu opened for the task shown before would move another task's alarm.
    if (RemindMenu->isVisible() && shownTaskId_ != host_.ringingTaskId())
        RemindMenu->hide();
    shownTaskId_ = host_.ringingTaskId();
    text1Lines_->setText(store::boundText(
        store::tasks::readColumn(app.db(), store::tasks::Column::Desc, shownTaskId_),
        QStringLiteral("t_desc")));
    Text1->moveCursor(QTextCursor::Start);
    Label2->setText(store::boundText(
        store::tasks::readColumn(app.db(), store::tasks::Column::Time, shownTaskId_),
        QStringLiteral("t_time")));
}

void BellWindow::changeEvent(QEvent* event)
{
    // This event also arrives when the window loses activation; only a gain restarts the guard
    // time.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        active_.start();
    FormWidget::changeEvent(event);
}

bool BellWindow::keysTooSoon() const
{
    return !active_.isValid() || active_.elapsed() < kKeyGuardMs;
}

bool BellWindow::eventFilter(QObject* watched, QEvent* event)
{
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (key && watched == RemindMenu) {
        // Typing that opened the menu goes on into it: Down and Enter a moment later choose
        // nothing (nor does Esc close it).
        if (!menuOpened_.isValid() || menuOpened_.elapsed() < kKeyGuardMs)
            return true;
        return FormWidget::eventFilter(watched, event);
    }
    if (key && (watched == Command1 || watched == Text1)) {
        const auto* press = static_cast<QKeyEvent*>(event);
        const bool menuKey =
            press->key() == Qt::Key_Menu ||
            (press->key() == Qt::Key_F10 && (press->modifiers() & Qt::ShiftModifier));
        if (menuKey) {
            // The menu opens for the key here; where the window system makes a context
            // menu event of it too, that one finds it open.
            if (event->type() == QEvent::KeyPress && !keysTooSoon()) {
                auto* focused = static_cast<QWidget*>(watched);
                openRemindMenu(focused->mapTo(this, focused->rect().center()));
            }
            return true;
        }
        if (watched == Command1 && keysTooSoon())
            return true;
    }
    return FormWidget::eventFilter(watched, event);
}

void BellWindow::contextMenuEvent(QContextMenuEvent* event)
{
    // From the keyboard: as the Menu key above (too soon after the focus came, it was typed
    // for another window).
    if (event->reason() != QContextMenuEvent::Mouse && keysTooSoon()) {
        event->accept();
        return;
    }
    const QPoint at = event->reason() == QContextMenuEvent::Mouse
                          ? mapFromGlobal(event->globalPos())
                          : rect().center();
    openRemindMenu(at);
    event->accept();
}

void BellWindow::openRemindMenu(const QPoint& at)
{
    if (RemindMenu->isVisible())
        return;
    menuOpened_.start();
    // No item is active: a key has to pick one.
    RemindMenu->setActiveAction(nullptr);
    RemindMenu->popup(mapToGlobal(at));
}

void BellWindow::remindAgain(alarm::RemindAgain choice)
{
    app.userGuard([&] {
        host_.remindAgain(choice);
        unloadSelf();
    });
}

void BellWindow::Timer1_Timer()
{
    Label1->show();
    Timer2->start();
    Timer1->stop();
}

void BellWindow::Timer2_Timer()
{
    Label1->hide();
    Timer1->start();
    Timer2->stop();
}

void BellWindow::closeEvent(QCloseEvent* event)
{
    // The snooze unloads the window (or keeps it when the database refuses the mark).
    event->ignore();
    Command1_Click();
}

void BellWindow::Command1_Click()
{
    app.userGuard([&] {
        // The order matters: if the snooze throws, unloadSelf is skipped and the alarm stays on
        // screen.
        host_.snooze();
        unloadSelf();
    });
}

} // namespace kiv
