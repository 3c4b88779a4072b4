// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm/expanderlibrary.h"

#include "base/error.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QList>
#include <QMutex>
#include <QMutexLocker>

namespace kiv::alarm
{

// Both candidate paths end in this one name, so renaming the library takes a change here and in
// the build.
QString ExpanderLibrary::fileName()
{
    return QStringLiteral("libkivrecur.so");
}

QStringList ExpanderLibrary::candidates()
{
    const QString dir = QCoreApplication::applicationDirPath();
    return {dir + QStringLiteral("/modules/") + fileName(),
            dir + QStringLiteral("/../lib/kiv/modules/") + fileName()};
}

// The cache is keyed by absolute path, and the lock is held through the whole load, so two threads
// asking for one path cannot both load it. Only successes are stored: a path that failed is tried
// afresh on the next call.
const Expander& ExpanderLibrary::load(const QString& path)
{
    static QMutex mutex;
    // Kept, and never unloaded, for as long as the process uses the expanders they hold.
    static auto* const loaded = new QHash<QString, const Expander*>;
    static auto* const libraries = new QList<QLibrary*>;
    const QString file = QFileInfo(path).absoluteFilePath();
    const QMutexLocker lock(&mutex);
    if (const Expander* known = loaded->value(file))
        return *known;
    // Never unloaded: the expander lives in the library.
    auto* library = new QLibrary(file);
    // With all symbols resolved at load time, a missing dependency fails in load() below and
    // becomes an Error, rather than ending the process at a later call.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library->load()) {
        // Read before the delete, since the text comes from the library object.
        const QString why = library->errorString();
        delete library;
        throw Error(
            QStringLiteral("Cannot load the library of repeating alarms %1: %2").arg(file, why));
    }
    const auto entry = reinterpret_cast<ExpanderEntry>(library->resolve(kExpanderEntry));
    // A missing entry point and a refused kExpanderAbi both end as null here, so one check covers
    // the two.
    const Expander* expander = entry ? entry(kExpanderAbi) : nullptr;
    if (!expander) {
        // Deleting a QLibrary does not unload it, so the unload is explicit.
        library->unload();
        delete library;
        throw Error(QStringLiteral("Cannot load the library of repeating alarms %1: it is not"
                                   " this version of kiv's")
                        .arg(file));
    }
    *libraries << library;
    loaded->insert(file, expander);
    return *expander;
}

const Expander& ExpanderLibrary::loadBesideProgram()
{
    const QStringList paths = candidates();
    // The first existing file decides: if it does not load, its Error goes up and the next
    // candidate is not tried.
    for (const QString& path : paths)
        if (QFileInfo(path).isFile())
            return load(path);
    throw Error(QStringLiteral("Cannot load the library of repeating alarms %1: the file is"
                               " missing")
                    .arg(QFileInfo(paths.first()).absoluteFilePath()));
}

} // namespace kiv::alarm
