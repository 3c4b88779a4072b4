// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Creates and updates tasks through the real windows as fast as it can, until it is killed.
// After each write that the program reported as done it prints one line:
//   created ID DESC-VERSION DATE TIME
//   updated ID DESC-VERSION DATE TIME
// so that the killer knows what must be there. Every description names its own date and
// time, so a row written in part shows.
#include "mainwindow/kiv.h"
#include "support/fakes.h"
#include "windows/kiv1.h"
#include "windows/newtask.h"

#include <QApplication>
#include <QRandomGenerator>
#include <cstdio>

using namespace kiv;
using namespace kiv::test;

namespace
{

struct Version {
    int version;
    QDate date;
    QString time;
};

Version versionOf(int serial, int version)
{
    return {version, QDate(2027, 1, 1).addDays((serial + version) % 300),
            QStringLiteral("%1:%2")
                .arg((serial + version) % 24, 2, 10, QLatin1Char('0'))
                .arg((serial * 7 + version) % 60, 2, 10, QLatin1Char('0'))};
}

QString descOf(const QString& id, const Version& v)
{
    // Long enough that a row spans more than one write of the file.
    return QStringLiteral("burst %1 v%2 %3 %4 ")
               .arg(id)
               .arg(v.version)
               .arg(v.date.toString(Qt::ISODate), v.time) +
           QString(1500, QLatin1Char('x'));
}

void say(const char* what, const QString& id, const Version& v)
{
    std::printf("%s %s %d %s %s\n", what, qPrintable(id), v.version,
                qPrintable(v.date.toString(Qt::ISODate)), qPrintable(v.time));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kivburst FOLDER FIRST-SERIAL\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int first = QString::fromLatin1(argv[2]).toInt();
    FakeClock clock;
    FakeMessageBox messages;
    FakeSound sound;
    FakeTray tray;
    Services services;
    services.clock = &clock;
    services.messages = &messages;
    services.sound = &sound;
    services.tray = &tray;
    services.exit = [](int status) { std::_Exit(status); };
    App app(folder, services);
    // Every message but the "added" one means a write failed: stop at once.
    messages.onShow = [](const FakeMessageBox::Shown& shown) {
        if (!shown.text.startsWith(QStringLiteral("Task added"))) {
            std::fprintf(stderr, "kivburst: %s\n", qPrintable(shown.text));
            std::_Exit(3);
        }
    };

    QList<QPair<QString, int>> created; // id, serial
    QHash<QString, int> versions;
    auto* random = QRandomGenerator::global();
    for (int serial = first;; ++serial) {
        clock.set(QDateTime(QDate(2027, 1, 1), QTime(0, 0)).addSecs(serial));
        app.Main();
        auto* kiv = app.form(u"kiv")->get<KivWindow>();
        kiv->Timer1->stop();
        kiv->Timer2->stop();
        kiv->Command2->click();
        flushDeletes();
        auto* w = app.form(u"newtask")->get<NewTaskWindow>();
        const QString id = timefields::taskId(clock.now());
        const Version v = versionOf(serial, 0);
        w->Check1->setChecked(true);
        w->DTPicker1->setDate(v.date);
        w->Text2->setText(v.time.left(2));
        w->Text3->setText(v.time.mid(3, 2));
        w->Text1->setPlainText(descOf(id, v));
        w->Command1->click();
        say("created", id, v);
        created.append({id, serial});
        w->Command2->click();
        flushDeletes();

        // Every other round, rewrite an earlier task of this run through the editor.
        if (serial % 2 == 0 && !created.isEmpty()) {
            const auto& [editId, editSerial] = created.at(random->bounded(created.size()));
            const Version next = versionOf(editSerial, ++versions[editId]);
            kiv = app.form(u"kiv")->get<KivWindow>();
            const QList<QTreeWidgetItem*> found =
                kiv->ListView1->findItems(editId, Qt::MatchExactly, 0);
            if (found.size() != 1) {
                std::fprintf(stderr, "kivburst: task %s not listed\n", qPrintable(editId));
                return 4;
            }
            kiv->ListView1->setCurrentItem(found.first());
            kiv->Command1->click();
            flushDeletes();
            auto* e = app.form(u"kiv1")->get<Kiv1Window>();
            e->task->setPlainText(descOf(editId, next));
            e->d->setDate(next.date);
            e->h->setText(next.time.left(2));
            e->m->setText(next.time.mid(3, 2));
            e->Command2->click();
            flushDeletes();
            if (app.form(u"kiv1")->isLoaded()) {
                std::fprintf(stderr, "kivburst: the update of %s failed\n", qPrintable(editId));
                return 5;
            }
            say("updated", editId, next);
        }
    }
}
