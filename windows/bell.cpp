#include "windows/bell.h"

#include "app/app.h"
#include "store/tasks.h"

#include <QCloseEvent>

namespace kiv
{

BellWindow::BellWindow(App& owner) : FormWidget(owner)
{
    setObjectName(QStringLiteral("bell"));
    setAccessibleName(QStringLiteral("Alarm"));

    Text1 = makeControl<QLineEdit>(this, QStringLiteral("Text1"),
                                   QStringLiteral("Task description"), twips(0, 0, 6735, 1695));
    Text1->setReadOnly(true);
    Text1->setFrame(false);
    Text1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    {
        QPalette pal = Text1->palette();
        pal.setColor(QPalette::Base, QColor(0, 0, 0));
        pal.setColor(QPalette::Text, QColor(0, 255, 0));
        Text1->setPalette(pal);
    }
    Text1->setAutoFillBackground(true);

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

    setTabOrder(Text1, Command1);

    Timer1 = addTimer("Timer1", 500, &BellWindow::Timer1_Timer);
    Timer2 = addTimer("Timer2", 500, &BellWindow::Timer2_Timer);

    setClientSize(twips(0, 0, 6735, 2295).size());
    Text1->setFocus();
}

void BellWindow::Form_Load()
{
    loadDescription();
    Timer1->start();
}

void BellWindow::loadDescription()
{
    shownTaskId_ = app.bellTaskId;
    Text1->setText(store::boundText(
        store::tasks::readColumn(app.db(), store::tasks::Column::Desc, shownTaskId_),
        QStringLiteral("t_desc")));
    Text1->setCursorPosition(0);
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
        app.snooze();
        app.bell.unload();
    });
}

} // namespace kiv
