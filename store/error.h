#pragma once

#include <QString>
#include <stdexcept>

namespace kiv
{

// A failed database statement or file operation. The text names what failed and the file.
class Error : public std::runtime_error
{
public:
    // What kind of failure: the scheduler rides out a file it cannot write for a while.
    enum class Kind { Other, Locked, ReadOnly, Damaged };
    explicit Error(const QString& message, Kind kind = Kind::Other)
        : std::runtime_error(message.toStdString()), kind_(kind)
    {
    }
    QString message() const { return QString::fromStdString(what()); }
    Kind kind() const { return kind_; }
    // Another program's lock, or a read-only file or folder: nothing was written, and a
    // later try may succeed.
    bool notWritable() const { return kind_ == Kind::Locked || kind_ == Kind::ReadOnly; }

private:
    Kind kind_;
};

} // namespace kiv
