// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/guitest.h"

#include "mainwindow/kiv.h"
#include "support/drive.h"
#include "windows/bell.h"
#include "windows/bellsetup.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

namespace kiv::test
{

// The failure is reported at the caller's line, not in this helper. A null window gets its own
// wording, as it has no class or object name to read.
void missingControl(const QWidget* window, const char* type, const char* name,
                    const std::source_location& where)
{
    const QString message =
        window
            ? QStringLiteral("%1 \"%2\" has no %3 named \"%4\"")
                  .arg(QString::fromLatin1(window->metaObject()->className()), window->objectName(),
                       QString::fromLatin1(type), QString::fromLatin1(name))
            : QStringLiteral("no window to find the %1 named \"%2\" in")
                  .arg(QString::fromLatin1(type), QString::fromLatin1(name));
    QTest::qFail(qPrintable(message), where.file_name(), int(where.line()));
}

void typeInto(QLineEdit* field, const QString& text)
{
    field->selectAll();
    // keyClicks with an empty text would press nothing and leave the old text in place, so
    // Backspace deletes the selection instead.
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

QStringList listedRows(const QTreeWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        rows << QStringList{item->text(0), item->text(1), item->text(2), item->text(3)}.join(
            QLatin1Char('|'));
    }
    // Sorted, the rows can be compared with a fixed list whatever order the list shows them in.
    rows.sort();
    return rows;
}

QList<QWidget*> focusChain(QWidget* first, int count)
{
    QList<QWidget*> chain{first};
    while (chain.size() < count) {
        QWidget* next = chain.last()->nextInFocusChain();
        // The chain also visits the inner parts of a composite control and widgets that take no
        // focus, such as labels. It is a ring: a count above the number of stops comes round to
        // `first` again.
        while (chain.last()->isAncestorOf(next) || next->focusPolicy() == Qt::NoFocus)
            next = next->nextInFocusChain();
        chain << next;
    }
    return chain;
}

QPoint optionMenuSpot(const KivWindow* kiv)
{
    // By the design's numbers the label is at 456,416 and 121x25 pixels, so the spot is 516,428 in
    // the window before it is mapped to the screen.
    const QRect r = kiv->cmdmenu->geometry();
    return kiv->mapToGlobal(QPoint(r.left() + r.width() / 2, r.top() + r.height() / 2));
}

KivWindow* GuiTest::startMainShown()
{
    KivWindow* kiv = startMain();
    if (kiv)
        kiv->show();
    return kiv;
}

KivWindow* GuiTest::startMain()
{
    fx->app().Main();
    return fx->app().form(u"kiv")->get<KivWindow>();
}

KivWindow* GuiTest::loadMain()
{
    // The qualifier is needed: inside the class a plain loadMain would find this member, not the
    // free function.
    return test::loadMain(*fx);
}

NewTaskWindow* GuiTest::openNewTask()
{
    return test::openNewTask(*fx);
}

Kiv1Window* GuiTest::openEditor(const QString& id)
{
    return test::openEditor(*fx, id);
}

BellWindow* GuiTest::showBell(const QString& id)
{
    fx->app().ring(id);
    return fx->app().form(u"bell")->get<BellWindow>();
}

BellSetupWindow* GuiTest::openBellSetup()
{
    fx->app().form(u"bellsetup")->show();
    auto* w = fx->app().form(u"bellsetup")->get<BellSetupWindow>();
    if (w && !QTest::qWaitForWindowActive(w))
        return nullptr;
    return w;
}

void GuiTest::writeBellFile(const QByteArray& bytes)
{
    QFile f(fx->bellFilePath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray GuiTest::bellFile() const
{
    QFile f(fx->bellFilePath());
    // The marker tells a file that cannot be opened from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void GuiTest::addAlarm(const QString& id, const QString& desc, const QString& time,
                       const QString& day)
{
    sched->alarm(id, desc, time, day, QStringLiteral("0"));
}

QString GuiTest::typeSeeingBox(QLineEdit* field, const QString& text)
{
    QString shownWith;
    // The box is modal: it opens while the field still holds the refused text.
    fx->messages.onShow = [&](const FakeMessageBox::Shown&) { shownWith = field->text(); };
    typeInto(field, text);
    // The hook refers to locals of this function, so it must be gone before they are.
    fx->messages.onShow = nullptr;
    return shownWith;
}

void GuiTest::init()
{
    flushDeletes();
    fx = std::make_unique<Fixture>();
    sched = std::make_unique<SchedulerDriver>(*fx);
}

void GuiTest::cleanup()
{
    // The driver was built over *fx, so it goes first.
    sched.reset();
    fx.reset();
    flushDeletes();
}

} // namespace kiv::test
