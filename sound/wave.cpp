// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/wave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace kiv
{

namespace
{

// Turns the bytes of a WAVE file into raw samples and applies the limits a bell has to meet.
// readBell tests the file size, passes the bytes to readWave, then tests the duration of the
// result. readWave gathers header values and samples in one walk over the chunks and judges them
// only afterwards, so the chunks may come in any order. A Bell with neither a wave nor a refused
// text means the file could not be opened or decoded.
quint16 le16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 le32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

} // namespace

std::optional<Wave> readWave(const QByteArray& file)
{
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return std::nullopt;
    int code = -1;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    int align = 0;
    QByteArray data;
    bool haveData = false;
    for (qsizetype at = 12; at + 8 <= file.size();) {
        const QByteArray id = file.mid(at, 4);
        const qint64 size = le32(file.constData() + at + 4);
        const qsizetype body = at + 8;
        // A chunk can claim more bytes than the file still holds. Clamping keeps the reads inside
        // the buffer, and a data chunk that is cut short still yields the samples that are there.
        const qsizetype avail = std::min<qint64>(size, file.size() - body);
        if (id == "fmt " && avail >= 16) {
            const char* f = file.constData() + body;
            code = le16(f);
            channels = le16(f + 2);
            rate = int(le32(f + 4));
            align = le16(f + 12);
            bits = le16(f + 14);
            // WAVE_FORMAT_EXTENSIBLE: the real format code leads the sub-format GUID.
            if (code == 0xFFFE && avail >= 26)
                code = le16(f + 24);
        } else if (id == "data") {
            data = file.mid(body, avail);
            haveData = true;
        }
        // Chunk bodies are padded to an even length: a body of 5 bytes moves at by 8 + 5 + 1 = 14.
        // The claimed size is used here, not avail, so an overlong chunk ends the walk.
        at = body + size + (size & 1);
    }
    const bool intBits = code == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floatBits = code == 3 && bits == 32;
    // Two channels of 24 bits need an align of exactly 6. These tests also guarantee that align is
    // at least 1, which the remainder below depends on.
    if (!haveData || !(intBits || floatBits) || channels < 1 || channels > 8 || rate < 1000 ||
        rate > 384000 || align != channels * bits / 8)
        return std::nullopt;
    // Drops an incomplete last frame: 1003 bytes with an align of 4 become 1000.
    data.truncate(data.size() - data.size() % align);
    if (data.isEmpty())
        return std::nullopt;

    Wave w;
    w.rate = rate;
    w.channels = channels;
    if (floatBits) {
        w.format = Wave::Format::Float;
        w.pcm = data;
    } else if (bits == 8) {
        w.format = Wave::Format::UInt8;
        w.pcm = data;
    } else if (bits == 16) {
        w.format = Wave::Format::Int16;
        w.pcm = data;
    } else if (bits == 32) {
        w.format = Wave::Format::Int32;
        w.pcm = data;
    } else {
        // 24 bits: widened to 32, the low byte zero.
        w.format = Wave::Format::Int32;
        const qsizetype n = data.size() / 3;
        w.pcm.resize(n * 4);
        // The three bytes move to the top of the little-endian 32-bit sample, which keeps the sign
        // and the loudness: FF FF 7F becomes 00 FF FF 7F, the value 0x7FFFFF00.
        for (qsizetype i = 0; i < n; ++i) {
            w.pcm[4 * i] = 0;
            w.pcm[4 * i + 1] = data[3 * i];
            w.pcm[4 * i + 2] = data[3 * i + 1];
            w.pcm[4 * i + 3] = data[3 * i + 2];
        }
    }
    return w;
}

Bell readBell(const QString& path)
{
    Bell bell;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return bell;
    const QString name = QDir::toNativeSeparators(path);
    const auto mb = [](qint64 bytes) {
        return QString::number(double(bytes) / (1024 * 1024), 'f', 1);
    };
    if (f.size() > kMaxBellBytes) {
        bell.refused = QStringLiteral("\"%1\" is too large for a bell (%2 MB; at most %3 MB): "
                                      "the default chime rings instead.")
                           .arg(name, mb(f.size()), mb(kMaxBellBytes));
        return bell;
    }
    bell.wave = readWave(f.readAll());
    // The size limit alone does not bound the time: 32 MB of 8-bit mono at 8000 Hz last about 70
    // minutes. A sound of exactly kMaxBellMs passes.
    if (bell.wave && bell.wave->durationMs() > kMaxBellMs) {
        bell.refused = QStringLiteral("\"%1\" is too long for a bell (%2 minutes; at most %3): "
                                      "the default chime rings instead.")
                           .arg(name)
                           .arg(double(bell.wave->durationMs()) / 60000, 0, 'f', 1)
                           .arg(kMaxBellMs / 60000);
        bell.wave.reset();
    }
    return bell;
}

} // namespace kiv
