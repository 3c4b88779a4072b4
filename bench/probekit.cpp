// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "probekit.h"

#include "measure.h"

#include "mainwindow/kiv.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace kivbench
{

namespace
{

// Gives the probes what they share: the application and its services, look-ups of the program's
// windows, and a bare list filled straight from the same database as a baseline. Figures leave
// through put as key=value lines on standard output, while notes go to standard error. A probe can
// drive the program through WarmProgram, with settle in place of a running event loop, or call
// runUntilIdle, which runs the loop and prints the figures itself. standardHandler is the state
// that quietPlatform sets and quietMessage reads.
QtMessageHandler standardHandler = nullptr;

// The offscreen platform cannot raise windows and says so every time one is shown; a bare
// test environment has no runtime folder. Neither says anything about the figures.
void quietMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message == QLatin1String("This plugin does not support raise()") ||
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (standardHandler)
        standardHandler(type, context, message);
}

void setUpApplication()
{
    QApplication::setApplicationName(QStringLiteral("kiv"));
    // Otherwise closing the last window would end the event loop before the probe does.
    QApplication::setQuitOnLastWindowClosed(false);
}

// Counts the paint events a window receives, to show the figure includes drawing it.
class PaintCounter : public QObject
{
public:
    using QObject::QObject;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on, so the window still draws itself.
        return false;
    }
};

} // namespace

void put(const char* key, double value)
{
    // Counts get six decimals too: 2 messages print as messages=2.000000.
    std::printf("%s=%.6f\n", key, value);
}

void put(const QString& key, double value)
{
    put(key.toUtf8().constData(), value);
}

void quietPlatform()
{
    // Keeps the handler that was in place, for the messages let through. Call this once: a second
    // call would store quietMessage as its own successor.
    standardHandler = qInstallMessageHandler(quietMessage);
}

QuietMessages::QuietMessages()
{
    // Goes to standard error, so that it cannot mix with the figures.
    onShow = [](const Shown& box) {
        std::fprintf(stderr, "kivbench: message box: %s\n", box.text.toLocal8Bit().constData());
    };
}

kiv::Services services(kiv::Clock& clock, kiv::MessageBox& messages, kiv::Sound& sound)
{
    // A notification area that is there but draws nothing: the offscreen platform has none,
    // and without one the main window would not take its usual way through the tray at
    // every load.
    static kiv::test::FakeTray tray;
    kiv::Services s;
    // The services hold addresses, so clock, messages and sound must outlive the App that uses
    // them.
    s.clock = &clock;
    s.messages = &messages;
    s.sound = &sound;
    s.tray = &tray;
    // Ends the probe with 3 whatever status the program gave, so that a run cut short does not
    // look like a success. _Exit does not promise to flush, hence the fflush of all streams before
    // it.
    s.exit = [](int status) {
        std::fprintf(stderr, "kivbench: the program ended with status %d\n", status);
        std::fflush(nullptr);
        std::_Exit(3);
    };
    return s;
}

ProbeApplication::ProbeApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setUpApplication();
    kiv::limitPaintThreads();
}

WarmProgram::WarmProgram(int& argc, char** argv, const QString& folder)
    : application(argc, argv), app(folder, services(clock, messages, sound))
{
}

kiv::KivWindow* WarmProgram::start()
{
    app.Main();
    // Works off what Main queued before the window is looked up; the result is null if it is not
    // loaded.
    settle();
    return mainWindow(app);
}

int WarmProgram::finish() const
{
    // Reports how many message boxes came up, so that one nobody expected shows among the figures.
    put("messages", messages.count());
    return 0;
}

// Null while the form is not loaded, as with the other window look-ups below, so callers have to
// test the result.
kiv::KivWindow* mainWindow(kiv::App& app)
{
    return app.form(u"kiv")->isLoaded() ? app.form(u"kiv")->get<kiv::KivWindow>() : nullptr;
}

void unloadMainWindow(kiv::App& app)
{
    app.form(u"kiv")->unload();
}

QWidget* newTaskWindow(kiv::App& app)
{
    return app.form(u"newtask")->isLoaded() ? app.form(u"newtask")->widget() : nullptr;
}

QWidget* editorWindow(kiv::App& app)
{
    return app.form(u"kiv1")->isLoaded() ? app.form(u"kiv1")->widget() : nullptr;
}

QWidget* bellWindow(kiv::App& app)
{
    return app.form(u"bell")->isLoaded() ? app.form(u"bell")->widget() : nullptr;
}

int listRows(kiv::App& app)
{
    kiv::KivWindow* w = mainWindow(app);
    // -1 keeps a missing window apart from an empty list, which gives 0.
    return w ? w->ListView1->topLevelItemCount() : -1;
}

std::vector<Row> bareRows(const QString& folder)
{
    // addDatabase replaces a connection of the same name, so each call takes a new one.
    static int serial = 0;
    const QString name = QStringLiteral("kivbench-bare-%1").arg(++serial);
    std::vector<Row> rows;
    {
        // The block ends db and query before removeDatabase, which must not be called while either
        // still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QDir(folder).filePath(QStringLiteral("kiv.mdb")));
        if (!db.open()) {
            std::fprintf(stderr, "kivbench: cannot open the bare database\n");
            std::exit(4);
        }
        QSqlQuery query(db);
        // The rows are read once from first to last, so Qt need not keep those already passed.
        query.setForwardOnly(true);
        query.exec(QStringLiteral("select * from kiv_master"));
        const QSqlRecord record = query.record();
        // Looked up by name because "select *" promises no column order, and only once rather than
        // for each row.
        const int c[] = {
            record.indexOf(QStringLiteral("t_id")), record.indexOf(QStringLiteral("t_desc")),
            record.indexOf(QStringLiteral("t_grade")), record.indexOf(QStringLiteral("t_alarm"))};
        while (query.next())
            rows.push_back({query.value(c[0]).toString(), query.value(c[1]).toString(),
                            query.value(c[2]).toString(), query.value(c[3]).toString()});
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// The tree has no parent and belongs to the caller; it takes over the items added to it.
QTreeWidget* bareList(const std::vector<Row>& rows)
{
    auto* tree = new QTreeWidget;
    tree->resize(729, 393);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setHeaderLabels({QStringLiteral("Job ID"), QStringLiteral("Task Detail"),
                           QStringLiteral("Grade"), QStringLiteral("Bell")});
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const Row& r : rows)
        items << new QTreeWidgetItem(QStringList{r[0], r[1], r[2], r[3]});
    // One call for all items spares the view an insertion for each row.
    tree->addTopLevelItems(items);
    return tree;
}

// The time spans reading, filling, showing and the settle in which the window is painted. Deleting
// the tree comes after t1, and the second settle keeps its leftover events out of the next
// measurement.
double timedBareFill(const QString& folder, bool windowColumnWidths)
{
    const double t0 = wallSeconds();
    std::unique_ptr<QTreeWidget> tree(bareList(bareRows(folder)));
    if (windowColumnWidths)
        kiv::setTaskColumnWidths(tree.get());
    tree->show();
    settle();
    const double t1 = wallSeconds();
    tree.reset();
    settle();
    return t1 - t0;
}

// Column c of row i lands at index 4 * i + c, so row 2, column 1 is at 9, and two lists can be
// compared entry by entry.
std::vector<QString> rowTexts(QTreeWidget* list)
{
    std::vector<QString> texts;
    texts.reserve(static_cast<std::size_t>(list->topLevelItemCount()) * 4);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        for (int c = 0; c < 4; ++c)
            texts.push_back(list->topLevelItem(i)->text(c));
    return texts;
}

// Queues a zero timer three times over, so that events already waiting get their turn, and takes
// the readings in the third before leaving the loop. Printing waits until after exec and is not in
// the figures. A null window is allowed and gives painted=0.
int runUntilIdle(QWidget* window)
{
    PaintCounter counter;
    if (window)
        window->installEventFilter(&counter);
    double cpu = 0;
    Memory mem;
    int ticks = 0;
    // Holds itself and the locals by reference, which is sound because exec returns before they go
    // out of scope.
    std::function<void()> tick = [&] {
        if (++ticks < 3) {
            QTimer::singleShot(0, tick);
            return;
        }
        cpu = cpuSeconds();
        mem = memory();
        QCoreApplication::exit(0);
    };
    QTimer::singleShot(0, tick);
    const int status = QApplication::exec();
    put("cpu_s", cpu);
    put("peak_mb", mem.peakMb);
    put("rss_mb", mem.residentMb);
    put("painted", counter.paints > 0 ? 1 : 0);
    return status;
}

// Writes beside the target and then renames, so that someone waiting for path to appear finds the
// whole text. QFile::rename does not overwrite, hence the remove before it; for a moment there is
// no file at path.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path + QStringLiteral(".new"));
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
    f.close();
    QFile::remove(path);
    f.rename(path);
}

} // namespace kivbench
