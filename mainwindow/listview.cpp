#include "mainwindow/listview.h"

#include "assets/artwork.h"

#include <QTreeWidget>

namespace kiv
{

namespace
{
const char* const kSorted = "kivSorted";
const char* const kSortKey = "kivSortKey";
const char* const kSortOrder = "kivSortOrder";
} // namespace

void FillListView(store::Connection& db, store::Recordset& recordset, const QString& query,
                  const QStringList& names, QTreeWidget* list)
{
    recordset = db.Execute(query);
    const auto upper = names.size() - 1;
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(recordset.rowCount()));
    while (!recordset.isEOF()) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, store::valueText(recordset.field(names.at(0))));
        for (qsizetype i = 1; i <= upper; ++i)
            item->setText(static_cast<int>(i), store::valueText(recordset.field(names.at(i))));
        items << item;
        recordset.MoveNext();
    }
    // One insertion keeps a large list fast; the rows keep the query's order.
    list->addTopLevelItems(items);
    recordset.Close();
}

bool listSorted(const QTreeWidget* list)
{
    return list->property(kSorted).toBool();
}

int listSortKey(const QTreeWidget* list)
{
    return list->property(kSortKey).toInt();
}

Qt::SortOrder listSortOrder(const QTreeWidget* list)
{
    return static_cast<Qt::SortOrder>(list->property(kSortOrder).toInt());
}

void SortListView(QTreeWidget* list, int column)
{
    Qt::SortOrder order = listSortOrder(list);
    if (column == listSortKey(list) && listSorted(list)) {
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    } else {
        list->setProperty(kSorted, true);
        list->setProperty(kSortKey, column);
        order = Qt::AscendingOrder;
    }
    list->setProperty(kSortOrder, static_cast<int>(order));

    QTreeWidgetItem* header = list->headerItem();
    for (int i = 0; i < header->columnCount(); ++i) {
        if (i == column)
            header->setIcon(i, QIcon(artwork::sortMark(order == Qt::DescendingOrder ? 1 : 2)));
        else
            header->setIcon(i, QIcon());
    }
    // Rows are only ever added at load, so one sort keeps the list in order.
    list->sortItems(column, order);
}

} // namespace kiv
