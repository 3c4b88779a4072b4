// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the bell.txt reader. The input is a file's content; firstValue reads it
// from memory and read() from a real file. An input starting with byte 0x01 is moved behind
// a first line of nearly 64 KiB, so that reading runs over more than one chunk.
// A broken rule aborts, so libFuzzer keeps the input as a finding.
#include "alarm/bellfile.h"
#include "check.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kiv;

namespace
{

constexpr const char* kFuzzTarget = "fuzz_bellfile";

constexpr qsizetype kChunk = 64 * 1024;
const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// One folder per process; every input rewrites the same two files in it.
struct Files {
    QTemporaryDir dir;
    QString content = dir.filePath(QStringLiteral("bell.txt"));
    QString written = dir.filePath(QStringLiteral("written.txt"));
    Files()
    {
        if (!dir.isValid())
            finding(kFuzzTarget, "temporary folder", __LINE__);
        // A missing file gives an empty name.
        CHECK(bellfile::read(dir.filePath(QStringLiteral("missing.txt"))).isEmpty());
    }
};

Files& files()
{
    static Files instance;
    return instance;
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        finding(kFuzzTarget, "writing the input file", __LINE__);
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        finding(kFuzzTarget, "reading the written file", __LINE__);
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (content.size() >= 2 && content[0] == '\x01') {
        const qsizetype head = kChunk - std::uint8_t(content[1]) % 64;
        content = QByteArray(head, 'B') + content.mid(2);
    }

    const QString value = bellfile::firstValue(content);
    // The value lies within the first line, so no line end is part of it, and it is made of
    // the line's bytes.
    CHECK(!value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r')));
    CHECK(value.size() <= content.size());

    const qsizetype start = content.startsWith(kUtf8Bom) ? kUtf8Bom.size() : 0;
    const bool quoted = content.size() > start && content[start] == '"';
    if (quoted)
        CHECK(!value.contains(QLatin1Char('"')));
    else
        CHECK(!value.contains(QLatin1Char(',')));

    // Everything after the first line end is ignored.
    const qsizetype cr = content.indexOf('\r', start);
    const qsizetype lf = content.indexOf('\n', start);
    const qsizetype end = cr < 0 ? lf : lf < 0 ? cr : std::min(cr, lf);
    if (end >= 0)
        CHECK(bellfile::firstValue(content.left(end + 1) + "Bell 9,\"x\r\n") == value);

    // The file reader gives what the content gives.
    Files& f = files();
    put(f.content, content);
    CHECK(bellfile::read(f.content) == value);

    // Writing gives the name's bytes and CR LF, nothing else; the name reads back unchanged
    // unless it holds what the reader takes apart: a comma, a leading double quote or a
    // leading byte order mark.
    bellfile::write(f.written, value);
    CHECK(contentOf(f.written) == value.toLocal8Bit() + "\r\n");
    if (!value.contains(QLatin1Char(',')) && !value.startsWith(QLatin1Char('"')) &&
        !value.startsWith(QChar(0xFEFF)))
        CHECK(bellfile::read(f.written) == value);
    return 0;
}
