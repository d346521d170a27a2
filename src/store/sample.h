#pragma once

#include <QByteArray>
#include <QString>

// The sample table Groups that groups-initdb, the tests and the benchmarks
// make on every engine (Engine::createSample): the same columns, defaults
// and rules, and the same generated rows.
namespace Sample {

// The i-th generated sample row (0-based). Names hold no tab, newline or
// backslash.
struct Row
{
    QByteArray name;
    qint64 userId;
    QByteArray createTime; // "yyyy-MM-dd HH:mm:ss"
    const char *remark;    // null for NULL
    qint64 state;
};
Row row(long long i);

} // namespace Sample
