// The Access reader where libmdb, which finds the rows of an Access file,
// is not built (Windows, for now): every file is refused, in words, and
// the user is told where the conversion runs.
#include "accessfile.h"

#include <QCoreApplication>

namespace Access {

struct File::Private
{
};

File::File(const QString &path)
{
    throw Error(QCoreApplication::translate("Access",
                                            "%1 cannot be converted here: this build of the program reads no "
                                            "Access files; convert it with groups-initdb on Debian")
                    .arg(path));
}

File::~File() = default;

QString File::format() const
{
    return QString();
}

QString File::password() const
{
    return QString();
}

QStringList File::tables() const
{
    return {};
}

Table File::table(const QString &) const
{
    return {};
}

void File::read(const Table &, const std::function<void(const Import::Row &)> &) const
{
}

} // namespace Access
