#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class Engine;
namespace Import {
class Stop;
}

// The table Groups of an Access file made into the program's database
// (groups-initdb --from): every row and every column as stored, in a table
// defined as the Access table is (its columns, their kinds, its primary
// key and unique indexes), the six columns the program knows named as it
// names them whatever their letter case there.
namespace Access {

struct Conversion
{
    qint64 rows = 0;
    // What the user should hear: a column the program knows that the file
    // lacks, added empty.
    QStringList notes;
};

// Converts `file` into the database `dataSource` names (`engine`'s kind,
// `password` for it), which must not hold the table yet. A file with a
// database password is converted only when `filePassword` is that
// password. `progress` hears the rows stored so far and the rows the
// table holds. `stop` (may be null), asked from another thread, ends it
// with EStoppedError, and nothing is left behind then.
// Throws Access::Error for the file, EDatabaseError for the database.
Conversion convertGroups(const QString &file, const std::optional<QString> &filePassword, const Engine &engine,
                         const QString &dataSource, const QString &password,
                         const std::function<void(qint64 done, qint64 total)> &progress,
                         Import::Stop *stop = nullptr);

} // namespace Access
