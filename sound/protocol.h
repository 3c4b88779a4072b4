// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// What the program and its sound player (kivplay, a process of its own) say to each other
// over the player's standard input and output: one line each, its words apart by one space,
// every text percent-encoded (a path may hold spaces or line ends). Qt Core alone: the
// program sees nothing of Qt Multimedia.
//
// The program says:
//   prepare PATH   PATH may be played within seconds: its stream opens now, running silent.
//   play PATH      PATH plays now, cutting off the sound still playing.
// PATH is a bell file, or empty for the default chime. End of input: the player ends.
// The player answers every line, in order:
//   prepared OK STREAMS
//   played OK DEFAULT MS STREAMS
// OK 1 when the sound went to a sound device, DEFAULT 1 when the default chime plays instead
// of the file, MS the length of what plays, STREAMS the streams open now. Before the answer it
// may say
//   problem TEXT
// the words for the user: no sound device, a bell file refused.
namespace kiv::soundproto
{

inline QByteArray line(const char* verb, const QString& text)
{
    return QByteArray(verb) + ' ' + QUrl::toPercentEncoding(text) + '\n';
}

inline QByteArray numbers(const char* verb, const QList<qint64>& values)
{
    QByteArray out(verb);
    for (qint64 n : values)
        out += ' ' + QByteArray::number(n);
    return out + '\n';
}

// A line without its end, split into the verb and its words.
struct Said {
    QByteArray verb;
    QList<QByteArray> words;

    QString text() const
    {
        return words.isEmpty() ? QString() : QUrl::fromPercentEncoding(words.first());
    }
    qint64 number(qsizetype i) const { return words.value(i).toLongLong(); }
};

inline Said parse(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    Said s;
    const qsizetype space = line.indexOf(' ');
    s.verb = space < 0 ? line : line.left(space);
    if (space >= 0)
        s.words = line.mid(space + 1).split(' ');
    return s;
}

} // namespace kiv::soundproto
