/*
 * Computes each sample row from its index alone, so every run and every engine gets the same rows.
 */
#include "sample.h"

#include <QDateTime>
#include <QTimeZone>

namespace Sample {

namespace {

const char *const names[] = {
    "管理员", "开发组", "测试组", "市场部", "财务部", "人事部", "客服中心", "运维组",
    "Design", "Sales", "Support", "Research",
};

} // namespace

Row row(long long i)
{
    // UTC keeps the times independent of the machine's zone; row 1 is 97 seconds after row 0, at
    // 09:01:37.
    static const qint64 base = QDateTime(QDate(2024, 1, 1), QTime(9, 0), QTimeZone::utc()).toSecsSinceEpoch();
    const std::size_t nameCount = sizeof names / sizeof *names;
    return {QByteArray(names[i % nameCount]) + ' ' + QByteArray::number(i + 1), (i % 50) + 1,
            QDateTime::fromSecsSinceEpoch(base + i * 97, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1(),
            i % 3 == 0 ? nullptr : "示例数据", i % 3};
}

} // namespace Sample
