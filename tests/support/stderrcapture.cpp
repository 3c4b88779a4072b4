// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/stderrcapture.h"

#include <QByteArray>
#include <unistd.h>

namespace kiv::test
{

// Points descriptor 2 at an unnamed temporary file and keeps a duplicate of the old one in saved_,
// which restore() puts back once, whether text() or the destructor gets there first.
StderrCapture::StderrCapture()
{
    std::fflush(stderr);
    file_ = std::tmpfile();
    if (file_) {
        saved_ = ::dup(2);
        ::dup2(::fileno(file_), 2);
    }
}

StderrCapture::~StderrCapture()
{
    restore();
    if (file_)
        std::fclose(file_);
}

QString StderrCapture::text()
{
    restore();
    if (!file_)
        return {};
    std::rewind(file_);
    QByteArray out;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof(buffer), file_))
        out.append(buffer, qsizetype(n));
    return QString::fromLocal8Bit(out);
}

void StderrCapture::restore()
{
    if (saved_ < 0)
        return;
    // Text still buffered in stderr must reach the file before descriptor 2 changes back.
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
}

} // namespace kiv::test
