// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The list's header-click sort must order rows exactly as QTreeWidget's own sort does,
// ties included, whatever the texts and the locale.
#include "mainwindow/listview.h"
#include "store/connection.h"
#include "support/fakes.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QTest>
#include <QTreeWidget>
#include <memory>

using namespace Qt::StringLiterals;

using namespace kiv;
using namespace kiv::test;

namespace
{

// Joins the four cells of a row with '|', so comparing two results checks the texts and the row
// order together, and a failure names the first row that differs.
QStringList rowsOf(QTreeWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        QStringList cells;
        for (int c = 0; c < 4; ++c)
            cells << item->text(c);
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Short texts over an alphabet with case, accents (composed and decomposed), digits, signs,
// spaces and empty texts: many ties and many near-ties.
QString randomText(QRandomGenerator& rng, int maxPieces = 3)
{
    // Both spellings of "ä" are here, one code point and "a" plus a combining mark, so texts can
    // look equal while their code units differ.
    static const QStringList pieces = {u"a"_s,
                                       u"A"_s,
                                       u"b"_s,
                                       u"B"_s,
                                       u"z"_s,
                                       QString::fromUtf8("ä"),
                                       QStringLiteral("a\u0308"),
                                       QString::fromUtf8("é"),
                                       u"e"_s,
                                       u"E"_s,
                                       u"1"_s,
                                       u"10"_s,
                                       u"9"_s,
                                       u"-"_s,
                                       u" "_s,
                                       u"_"_s,
                                       QString::fromUtf8("ß"),
                                       u"ss"_s,
                                       QString::fromUtf8("Ø"),
                                       QStringLiteral("\U0001F600")};
    QString text;
    // bounded() leaves its upper limit out, hence the + 1: with 3 pieces allowed, n runs from 0 to
    // 3, and 0 gives the empty text.
    const int n = rng.bounded(maxPieces + 1);
    for (int i = 0; i < n; ++i)
        text += pieces.at(rng.bounded(pieces.size()));
    return text;
}

} // namespace

class TestListSort : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sameOrderAsTheBuiltInSort_data();
    void sameOrderAsTheBuiltInSort();
};

void TestListSort::initTestCase()
{
    // A collating locale (not C), set before anything compares texts in this process.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

// clicks holds column numbers in click order. changeAfter is the index of the click before which
// texts are changed; -1 matches no index and so changes nothing.
void TestListSort::sameOrderAsTheBuiltInSort_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<int>("changeAfter");

    QTest::newRow("each column and back") << 600 << QList<int>{0, 0, 1, 1, 2, 2, 3, 3} << -1;
    QTest::newRow("ties keep the previous order") << 600 << QList<int>{1, 2, 3, 2, 2, 1, 3} << -1;
    // With 2, the clicks on columns 1 and 2 run first, then column 1 gets new texts and the third
    // click sorts by it.
    QTest::newRow("a text changed between clicks") << 600 << QList<int>{1, 2, 1, 1, 0} << 2;
    // Long enough that the distinct ids and descriptions are sorted in parts and merged.
    QTest::newRow("long list") << 25000 << QList<int>{0, 0, 1, 1, 3} << -1;
}

// FillListView fills one list from the database and a plain QTreeWidget takes a copy of its texts.
// Both then go through the same clicks and are compared after each one.
void TestListSort::sameOrderAsTheBuiltInSort()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, clicks);
    QFETCH(int, changeAfter);

    Fixture fx;
    auto db = store::Connection::Open(fx.databasePath());
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator rng(2005);
    db->Execute(QStringLiteral("begin"));
    for (int i = 0; i < rows; ++i) {
        // The row number after '#' keeps ids distinct even when the random part repeats or is
        // empty. Three pieces out of 20 give at most 1 + 20 + 400 + 8000 = 8421 descriptions, so
        // the long list allows 8 pieces to get more distinct ones.
        db->Execute(QStringLiteral("insert into kiv_master (t_id, t_desc, t_grade, t_alarm)"
                                   " values (?, ?, ?, ?)"),
                    {QString(randomText(rng) + QLatin1Char('#') + QString::number(i)),
                     randomText(rng, rows > 1000 ? 8 : 3), randomText(rng), randomText(rng)});
    }
    db->Execute(QStringLiteral("commit"));
    QTreeWidget list;
    list.setColumnCount(4);
    FillListView(*db, store::tasks::eachTask,
                 {QStringLiteral("t_id"), QStringLiteral("t_desc"), QStringLiteral("t_grade"),
                  QStringLiteral("t_alarm")},
                 &list);
    QCOMPARE(list.topLevelItemCount(), rows);

    QTreeWidget bare;
    bare.setColumnCount(4);
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        // Made without a parent; addTopLevelItem hands the item to bare, which deletes it.
        auto* item = new QTreeWidgetItem;
        for (int c = 0; c < 4; ++c)
            item->setText(c, list.topLevelItem(i)->text(c));
        bare.addTopLevelItem(item);
    }
    // The starting order must match too, because ties keep the order they had before the sort.
    QCOMPARE(rowsOf(&list), rowsOf(&bare));

    for (int i = 0; i < clicks.size(); ++i) {
        if (i == changeAfter) {
            // The same new texts in both lists, on rows that hold the same texts.
            for (int r = 0; r < rows; r += 7) {
                const QString text = randomText(rng);
                list.topLevelItem(r)->setText(clicks.at(i), text);
                bare.topLevelItem(r)->setText(clicks.at(i), text);
            }
        }
        // SortListView has to run first: the key and order read from the list on the next line are
        // the ones this click has set.
        SortListView(&list, clicks.at(i));
        bare.sortItems(listSortKey(&list), listSortOrder(&list));
        QCOMPARE(rowsOf(&list), rowsOf(&bare));
    }
}

// The tree widgets need the application object that this main() creates.
QTEST_MAIN(TestListSort)
#include "tst_listsort.moc"
