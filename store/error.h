#pragma once

#include <QString>
#include <stdexcept>

namespace kiv
{

// A failed database statement or file operation. The text names what failed and the file.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

} // namespace kiv
