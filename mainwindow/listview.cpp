// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow/listview.h"

#include "assets/artwork.h"

#include <QCollator>
#include <QHash>
#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace kiv
{

namespace
{
const char* const kSorted = "kivSorted";
const char* const kSortKey = "kivSortKey";
const char* const kSortOrder = "kivSortOrder";

// A list row that knows the place of its text among all rows' texts of a column. The
// built-in comparison fetches both texts as QVariant copies and collates them on every one of
// the n log n comparisons, which made a header click at 100,000 rows take most of a second.
// The places are worked out once per column with the same comparison (localeAwareCompare, as
// QTreeWidgetItem uses), so the list's own stable sort gives the same order.
class ListRow : public QTreeWidgetItem
{
public:
    static constexpr int RowType = QTreeWidgetItem::UserType + 1;
    static constexpr int RankedColumns = 4;
    ListRow() : QTreeWidgetItem(RowType) { rank_.fill(-1); }

    // A text too long to draw whole is listed as its first line, cut; the whole text
    // still decides the order. Drawing (eliding) a line of millions of characters took the
    // list many seconds and hundreds of MB at every paint.
    static constexpr qsizetype ListedLength = 1000;

    void setListedText(int column, const QString& text)
    {
        if (text.size() <= ListedLength) {
            setText(column, text);
            return;
        }
        qsizetype end = 0;
        while (end < ListedLength && text[end] != QLatin1Char('\n') &&
               text[end] != QLatin1Char('\r') && text[end] != QChar::ParagraphSeparator &&
               text[end] != QChar::LineSeparator)
            ++end;
        if (end == ListedLength && text[end - 1].isHighSurrogate())
            --end;
        setText(column, text.left(end));
        if (column >= 0 && column < RankedColumns) {
            if (!whole_)
                whole_ = std::make_unique<std::array<QString, RankedColumns>>();
            (*whole_)[column] = text;
        }
    }

    // The text a column sorts by.
    const QString& sortText(int column, const QString& listed) const
    {
        return whole_ && column >= 0 && column < RankedColumns && !(*whole_)[column].isNull()
                   ? (*whole_)[column]
                   : listed;
    }

    int rank(int column) const
    {
        return column >= 0 && column < RankedColumns ? rank_[column] : -1;
    }
    void setRank(int column, int rank) { rank_[column] = rank; }

    bool operator<(const QTreeWidgetItem& other) const override
    {
        const QTreeWidget* list = treeWidget();
        const int column = list ? list->sortColumn() : 0;
        if (other.type() == RowType) {
            const int mine = rank(column);
            const int theirs = static_cast<const ListRow&>(other).rank(column);
            if (mine >= 0 && theirs >= 0)
                return mine < theirs;
        }
        return QTreeWidgetItem::operator<(other);
    }

    void setData(int column, int role, const QVariant& value) override
    {
        // A changed text has no known place any more; it is compared by text again.
        if (column >= 0 && column < RankedColumns) {
            rank_[column] = -1;
            if (role == Qt::DisplayRole || role == Qt::EditRole)
                if (whole_)
                    (*whole_)[column] = QString();
        }
        QTreeWidgetItem::setData(column, role, value);
    }

private:
    std::array<int, RankedColumns> rank_;
    // Only rows with a long text have one: a pointer costs a row 8 bytes, four texts 96.
    std::unique_ptr<std::array<QString, RankedColumns>> whole_;
};

// QString::localeAwareCompare (what QTreeWidgetItem sorts by) as a less-than on indexes into
// texts, without looking up the thread's collator on every call.
auto textLess(const std::vector<QString>& texts, const QCollator& collator)
{
    return [&texts, &collator](int a, int b) {
        const QString& x = texts[a];
        const QString& y = texts[b];
        if (x.isEmpty() || y.isEmpty())
            return QString::compare(x, y, Qt::CaseSensitive) < 0;
        return collator.compare(x, y) < 0;
    };
}

// Orders indexes into texts. Collating is most of a header click on a long list, so a long
// one is cut into a few parts sorted side by side, each with a collator of its own (a
// collator is not shared between threads), then merged. QCollator() is the collator that
// localeAwareCompare uses: the default locale's collation.
void sortTexts(std::vector<int>& order, const std::vector<QString>& texts)
{
    const std::size_t n = order.size();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts = n < 20000 ? 1 : std::min<std::size_t>(4, cores);
    std::vector<std::size_t> bounds;
    for (std::size_t i = 0; i <= parts; ++i)
        bounds.push_back(n * i / parts);
    const auto sortPart = [&](std::size_t part) {
        const QCollator collator;
        std::stable_sort(order.begin() + bounds[part], order.begin() + bounds[part + 1],
                         textLess(texts, collator));
    };
    std::vector<std::thread> helpers;
    for (std::size_t part = 1; part < parts; ++part)
        helpers.emplace_back(sortPart, part);
    sortPart(0);
    for (std::thread& helper : helpers)
        helper.join();
    const QCollator collator;
    for (std::size_t width = 1; width < parts; width *= 2) {
        for (std::size_t i = 0; i + width < parts; i += 2 * width) {
            std::inplace_merge(order.begin() + bounds[i], order.begin() + bounds[i + width],
                               order.begin() + bounds[std::min(i + 2 * width, parts)],
                               textLess(texts, collator));
        }
    }
}

// Gives every row its place in column: equal texts share one, and the distinct texts are
// ordered once instead of comparing rows over and over.
void rankColumn(QTreeWidget* list, int column)
{
    if (column < 0 || column >= ListRow::RankedColumns)
        return;
    std::vector<ListRow*> rows;
    rows.reserve(static_cast<std::size_t>(list->topLevelItemCount()));
    bool ranked = true;
    for (int i = 0, n = list->topLevelItemCount(); i < n; ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        if (item->type() != ListRow::RowType)
            continue;
        auto* row = static_cast<ListRow*>(item);
        ranked = ranked && row->rank(column) >= 0;
        rows.push_back(row);
    }
    if (ranked)
        return;

    QHash<QString, int> known;
    known.reserve(static_cast<qsizetype>(rows.size()));
    std::vector<QString> texts;
    std::vector<int> textOfRow;
    textOfRow.reserve(rows.size());
    for (const ListRow* row : rows) {
        const QString listed = row->text(column);
        const QString& text = row->sortText(column, listed);
        auto it = known.constFind(text);
        if (it == known.cend()) {
            it = known.insert(text, static_cast<int>(texts.size()));
            texts.push_back(text);
        }
        textOfRow.push_back(*it);
    }
    std::vector<int> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    const QCollator collator;
    const auto less = textLess(texts, collator);
    // Ids made from the creation time usually come in order already.
    if (!std::is_sorted(order.begin(), order.end(), less))
        sortTexts(order, texts);
    // Texts that differ but collate as equal share a place, as they would in the sort.
    std::vector<int> rankOfText(texts.size());
    int rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && less(order[i - 1], order[i]))
            ++rank;
        rankOfText[order[i]] = rank;
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i]->setRank(column, rankOfText[textOfRow[i]]);
}
} // namespace

void FillListView(store::Connection& db, store::tasks::Listing query, const QStringList& names,
                  QTreeWidget* list)
{
    // The rows go from the query straight into the list: a snapshot of every column beside
    // the list's own texts would have half again the list's memory at its peak.
    QList<QTreeWidgetItem*> items;
    try {
        query(db, names, [&](const QStringList& texts) {
            auto* item = new ListRow;
            for (qsizetype i = 0; i < texts.size(); ++i)
                item->setListedText(static_cast<int>(i), texts.at(i));
            items << item;
        });
    } catch (...) {
        qDeleteAll(items);
        throw;
    }
    // One insertion keeps a large list fast; the rows keep the query's order.
    list->addTopLevelItems(items);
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
    rankColumn(list, column);
    // Rows are only ever added at load, so one sort keeps the list in order. This is what
    // sortItems does, less its visit of every row's (empty) list of children, which cost
    // about a tenth of a second at 100,000 rows.
    list->header()->setSortIndicator(column, order);
    list->invisibleRootItem()->sortChildren(column, order);
}

} // namespace kiv
