// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow/kiv.h"

#include "alarm/repeatrule.h"
#include "alarm/scheduler.h"
#include "assets/prerendered.h"
#include "base/error.h"
#include "mainwindow/listview.h"
#include "store/repeat.h"
#include "store/tasks.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

namespace kiv
{

const QIcon& KivWindow::programIcon()
{
    // Kept to the end of the process (never destroyed after the application object).
    static const QIcon* icon = new QIcon(artwork::prerenderedProgramIcon());
    return *icon;
}

void setTaskColumnWidths(QTreeWidget* list)
{
    // The last column takes what the others leave of the viewport: at its own width the four
    // are a pixel wider than the list's inside, and a scroll bar would scroll that pixel.
    const int widths[] = {1400, 7500, 1200};
    for (int i = 0; i < 3; ++i)
        list->setColumnWidth(i, (widths[i] + 7) / 15);
    // (The stretched section never gets narrower than it was set to.)
    list->setColumnWidth(3, list->header()->minimumSectionSize());
    list->header()->setStretchLastSection(true);
}

KivWindow::KivWindow(FormHost& owner, MainWindowHost& host) : FormWidget(owner), host_(host)
{
    setObjectName(QStringLiteral("kiv"));
    setAccessibleName(QStringLiteral("Zarvik tASK rEMINDER"));
    setWindowIcon(programIcon());
    buildControls();
    setClientSize(QSize(729, 441));
    // The opaque picture covers the client area, so the window's own fill of its background
    // before every paint (handed to the paint threads, being that tall) is never seen.
    setAttribute(Qt::WA_OpaquePaintEvent,
                 QRect(QPoint(0, 0), artwork::prerenderedBackgroundSize()).contains(rect()));
}

KivWindow::~KivWindow() = default;

void KivWindow::buildControls()
{
    // Made in this order, which is the order they are drawn in.
    buildList();
    buildTitle();
    buildButtons();
    buildHidden();
    buildMenu();
    ListView1->setFocus();
}

void KivWindow::buildList()
{
    ListView1 = makeControl<QTreeWidget>(this, QStringLiteral("ListView1"), QStringLiteral("Tasks"),
                                         twips(0, 0, 10935, 5895));
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    // Small enough for a 14-digit id to fit its 1400-twip column.
    QFont listFont = ListView1->font();
    listFont.setPointSizeF(8);
    ListView1->setFont(listFont);
    ListView1->setSortingEnabled(false);
    ListView1->setColumnCount(4);
    ListView1->setHeaderLabels({QStringLiteral("Job ID"), QStringLiteral("Task Detail"),
                                QStringLiteral("Grade"), QStringLiteral("Bell")});
    ListView1->header()->setSectionsClickable(true);
    ListView1->header()->setSortIndicatorShown(false);
    setTaskColumnWidths(ListView1);
    connect(ListView1->header(), &QHeaderView::sectionClicked, this,
            &KivWindow::ListView1_ColumnClick);
    connect(ListView1, &QTreeWidget::itemActivated, this, &KivWindow::ListView1_DblClick);
    ListView1->viewport()->installEventFilter(this);
}

void KivWindow::buildTitle()
{
    Label5 = makeControl<ClickLabel>(this, QStringLiteral("Label5"), QString(),
                                     twips(4200, 5880, 2655, 255),
                                     QStringLiteral("Zarvik tASK rEMINDER 1.1"));
    Label5->setAlignment(Qt::AlignCenter);
    QFont titleFont = designFont(QStringLiteral("Comic Sans MS"), 8.25);
    titleFont.setBold(true);
    Label5->setFont(titleFont);
    Label5->setAttribute(Qt::WA_TranslucentBackground);
    {
        QPalette pal = Label5->palette();
        pal.setColor(QPalette::WindowText, palette().color(QPalette::Text));
        Label5->setPalette(pal);
    }
    connect(static_cast<ClickLabel*>(Label5), &ClickLabel::clicked, this, &KivWindow::Label5_Click);
}

void KivWindow::buildButtons()
{
    Command1 = makeControl<QPushButton>(this, QStringLiteral("Command1"), QString(),
                                        twips(0, 6240, 3255, 375), QStringLiteral("Edit"));
    connect(Command1, &QPushButton::clicked, this, &KivWindow::Command1_Click);

    Command2 =
        makeControl<QPushButton>(this, QStringLiteral("Command2"), QString(),
                                 twips(3360, 6240, 3375, 375), QStringLiteral("Create Task"));
    connect(Command2, &QPushButton::clicked, this, &KivWindow::Command2_Click);

    cmdmenu =
        makeCaptioned<ClickLabel>(this, QStringLiteral("cmdmenu"), QStringLiteral("O p t i o n"),
                                  twips(6840, 6240, 1815, 375));
    cmdmenu->setAlignment(Qt::AlignCenter);
    cmdmenu->setFrameShape(QFrame::Box);
    cmdmenu->setLineWidth(1);
    cmdmenu->setAutoFillBackground(true);
    {
        QPalette pal = cmdmenu->palette();
        pal.setColor(QPalette::Window, QColor(0, 0, 0));
        pal.setColor(QPalette::WindowText, QColor(255, 255, 0));
        cmdmenu->setPalette(pal);
    }
    connect(cmdmenu, &ClickLabel::clicked, this, &KivWindow::cmdmenu_Click);

    Command4 = makeControl<QPushButton>(this, QStringLiteral("Command4"), QString(),
                                        twips(8760, 6240, 2175, 375), QStringLiteral("Bell Setup"));
    connect(Command4, &QPushButton::clicked, this, &KivWindow::Command4_Click);

    // Tab order: the list, "Edit", "Create Task", "Bell Setup"; labels take no focus.
    setTabOrder(ListView1, Command1);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Command4);
}

void KivWindow::buildHidden()
{
    // Hidden value labels, below the client area.
    Label4 = hiddenLabel("Label4", 10200, 615, QStringLiteral("Label4"));
    Label1 = hiddenLabel("Label1", 360, 855);
    Label2 = hiddenLabel("Label2", 1320, 855);
    Label3 = hiddenLabel("Label3", 2280, 855);
    Label7 = hiddenLabel("Label7", 8160, 855);
    Label8 = hiddenLabel("Label8", 9240, 855);

    Timer1 = addTimer("Timer1", 2000, &KivWindow::Timer1_Timer);
    Timer2 = addTimer("Timer2", 3000, &KivWindow::Timer2_Timer);
}

void KivWindow::buildMenu()
{
    mnuOP = new QMenu(this);
    mnuOP->setObjectName(QStringLiteral("mnuOP"));
    mnuCTRL = mnuOP->addAction(QString());
    mnuCTRL->setObjectName(QStringLiteral("mnuCTRL"));
    spe1 = mnuOP->addSeparator();
    spe1->setObjectName(QStringLiteral("spe1"));
    mnuExit = mnuOP->addAction(QStringLiteral("&Exit"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    mnuOP->setDefaultAction(mnuCTRL);
    connect(mnuCTRL, &QAction::triggered, this, &KivWindow::mnuCTRL_Click);
    connect(mnuExit, &QAction::triggered, this, &KivWindow::mnuExit_Click);
}

QLabel* KivWindow::hiddenLabel(const char* name, int left, int width, const QString& caption)
{
    auto* label = new QLabel(caption, this);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(twips(left, 6840, width, 375));
    return label;
}

void KivWindow::paintEvent(QPaintEvent* event)
{
    // The picture is drawn unscaled from the top left; its lower part is cut off. Only the
    // part to be painted is made, from the runs the program keeps.
    QPainter p(this);
    artwork::drawPrerenderedBackground(p, event->rect());
}

void KivWindow::Form_Load()
{
    // 1. A fresh connection; the window becomes visible now (loading it again does nothing).
    host_.Main();
    // 2.
    LoadTaskList();
    // 3. To the tray: hidden, icon added, the menu item reads "J&ump".
    bool toTray = false;
    NoSysIcon(toTray);
    // 4. The alarms of today; the scheduler also remembers the day they were loaded for (6).
    RefreshAlarms();
    // 5.
    host_.loadBellName();
    showAlarmState();
    // 7.
    Label4->setText(
        store::boundText(store::tasks::countAll(app.db()), QStringLiteral("TotalRecord")));
    // The file was checked for damage while the list filled; a damaged one ends the load.
    app.db().requireUndamaged();
    // Timer1 and Timer2 run while the scheduler needs its poll; the load's refresh started
    // them then (or the alarm driver left the wait to its wake-up).
}

void KivWindow::LoadTaskList()
{
    listQuery_ = store::tasks::eachTask;
    const QStringList names = {QStringLiteral("t_id"), QStringLiteral("t_desc"),
                               QStringLiteral("t_grade"), QStringLiteral("t_alarm")};
    FillListView(app.db(), listQuery_, names, ListView1);
    // One read of the rules for the whole list; a tooltip asks for its row only.
    repeats_.clear();
    const QHash<QString, store::repeat::Rule> rules = store::repeat::allRules(app.db());
    for (auto it = rules.cbegin(); it != rules.cend(); ++it)
        repeats_.insert(it.key(), alarm::RepeatRule::fromText(it.value().text).describe());
    // The first row is the current and selected one, so "Edit" right away edits it.
    if (QTreeWidgetItem* first = ListView1->topLevelItem(0))
        ListView1->setCurrentItem(first);
}

void KivWindow::refillList()
{
    const QTreeWidgetItem* current = ListView1->currentItem();
    const QString currentId = current ? current->text(0) : QString();
    const int scrolled = ListView1->verticalScrollBar()->value();
    const bool sorted = listSorted(ListView1);
    const int key = listSortKey(ListView1);
    ListView1->clear();
    LoadTaskList();
    // A click on the sorted column reverses the order; a second one puts it back.
    if (sorted) {
        SortListView(ListView1, key);
        SortListView(ListView1, key);
    }
    if (!currentId.isEmpty()) {
        const QList<QTreeWidgetItem*> found =
            ListView1->findItems(currentId, Qt::MatchExactly | Qt::MatchCaseSensitive, 0);
        if (!found.isEmpty())
            ListView1->setCurrentItem(found.first());
    }
    ListView1->verticalScrollBar()->setValue(scrolled);
    Label4->setText(
        store::boundText(store::tasks::countAll(app.db()), QStringLiteral("TotalRecord")));
}

void KivWindow::Command1_Click()
{
    // "Edit" with no task, or with no row chosen, has nothing to edit.
    QTreeWidgetItem* selected = ListView1->currentItem();
    if (Label4->text().toDouble() == 0 || !selected || !selected->isSelected()) {
        app.messages().show(QStringLiteral("Nothing to Edit"), MessageBox::Icon::Critical);
        return;
    }
    host_.editTask(selected->text(0));
}

void KivWindow::ListView1_DblClick(QTreeWidgetItem* row)
{
    if (!row)
        return;
    ListView1->setCurrentItem(row);
    host_.editTask(row->text(0));
}

QString bellTip(const QString& alarm, const QString& date, const QString& time,
                const QString& snooze, bool missed, const QString& repeats)
{
    if (alarm != QLatin1String("Yes"))
        return QStringLiteral("No alarm");
    const QString when = QStringList{date, time}.join(QLatin1Char(' ')).trimmed();
    const QString state = missed                         ? QStringLiteral("missed")
                          : snooze == QLatin1String("1") ? QStringLiteral("done")
                                                         : QStringLiteral("pending");
    const QString tip = when.isEmpty() ? QStringLiteral("Alarm: %1").arg(state)
                                       : QStringLiteral("Alarm %1: %2").arg(when, state);
    if (repeats.isEmpty())
        return tip;
    // The row holds the next occurrence.
    const QDate day = store::tasks::parseDate(date);
    if (state == QLatin1String("pending") && day.isValid() && !time.isEmpty())
        return QStringLiteral("%1\nNext: %2 %3 %4")
            .arg(repeats, QLocale::c().dayName(day.dayOfWeek()), day.toString(Qt::ISODate), time);
    return repeats + QLatin1Char('\n') + tip;
}

QString KivWindow::bellTipOf(const QString& taskId) const
{
    using store::tasks::Column;
    const auto read = [&](Column column) {
        return store::boundText(store::tasks::readColumn(app.db(), column, taskId),
                                store::tasks::columnName(column));
    };
    bool missed = false;
    for (const alarm::MissedLine& line : host_.scheduler().missed())
        missed = missed || line.taskIds.contains(taskId);
    return bellTip(read(Column::Alarm), read(Column::Date), read(Column::Time),
                   read(Column::Snooze), missed, repeats_.value(taskId));
}

bool KivWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != ListView1->viewport() || event->type() != QEvent::ToolTip)
        return FormWidget::eventFilter(watched, event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QTreeWidgetItem* row = ListView1->itemAt(help->pos());
    // The other cells are the list's own.
    if (!row || ListView1->columnAt(help->pos().x()) != 3)
        return FormWidget::eventFilter(watched, event);
    QString tip;
    try {
        tip = bellTipOf(row->text(0));
    } catch (const Error&) {
        // A database that cannot be read now has no tooltip to give; the next read says why.
    }
    QToolTip::showText(help->globalPos(), tip, ListView1->viewport());
    return true;
}

void KivWindow::Command2_Click()
{
    host_.createTask();
}

void KivWindow::Command4_Click()
{
    host_.openBellSetup();
}

void KivWindow::cmdmenu_Click()
{
    const QRect r = cmdmenu->geometry();
    mnuOP->setDefaultAction(mnuCTRL);
    mnuOP->popup(mapToGlobal(QPoint(r.left() + r.width() / 2, r.top() + r.height() / 2)));
}

void KivWindow::keyPressEvent(QKeyEvent* event)
{
    const bool menuKey = event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier;
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (!menuKey && !shiftF10) {
        FormWidget::keyPressEvent(event);
        return;
    }
    cmdmenu_Click();
}

void KivWindow::Label5_Click()
{
    PlayBell();
}

void KivWindow::ListView1_ColumnClick(int column)
{
    SortListView(ListView1, column);
}

void KivWindow::PlayBell()
{
    host_.sound().sndPlaySound(host_.bellName(), Sound::SND_ASYNC);
}

} // namespace kiv
