#include "support/guitest.h"

#include "support/drive.h"

#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

namespace kiv::test
{

void typeInto(QLineEdit* field, const QString& text)
{
    field->selectAll();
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
    rows.sort();
    return rows;
}

KivWindow* GuiTest::loadMain()
{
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

QString GuiTest::typeSeeingBox(QLineEdit* field, const QString& text)
{
    QString shownWith;
    // The box is modal: it opens while the field still holds the refused text.
    fx->messages.onShow = [&](const FakeMessageBox::Shown&) { shownWith = field->text(); };
    typeInto(field, text);
    fx->messages.onShow = nullptr;
    return shownWith;
}

void GuiTest::init()
{
    flushDeletes();
    fx = std::make_unique<Fixture>();
}

void GuiTest::cleanup()
{
    fx.reset();
    flushDeletes();
}

} // namespace kiv::test
