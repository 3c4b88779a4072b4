// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/tasks.h"

#include <QStringList>

class QTreeWidget;

namespace kiv
{

// Runs query (a statement of the store) and adds one row per record (names[0] as the row
// text, the others as sub-items), the rows read one by one and none kept. The list is not
// cleared first.
void FillListView(store::Connection& db, store::tasks::Listing query, const QStringList& names,
                  QTreeWidget* list);

// The column-click sort rule: a click on the sort key of a sorted list flips the order,
// a click on another column sorts ascending by it; the key's header gets image 1 when
// descending, image 2 when ascending, the others no icon.
void SortListView(QTreeWidget* list, int column);

// The sort state SortListView keeps on the list.
bool listSorted(const QTreeWidget* list);
int listSortKey(const QTreeWidget* list);
Qt::SortOrder listSortOrder(const QTreeWidget* list);

} // namespace kiv
