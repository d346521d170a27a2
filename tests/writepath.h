#pragma once

#include "store/connection.h"
#include "store/field.h"
#include "store/query.h"

#include <QTest>
#include <functional>

// The ways a user's change reaches the table from the window, and what each
// must leave when the database refuses it: the list as the user left it,
// with what was typed, and nothing of it in the table. The same action
// again, once the obstacle is gone, stores it once.
enum class WritePath {
    Post,         // a changed row
    Insert,       // a new row
    Close,        // a changed row, stored by closing the list
    Add,          // the Add statement
    AddReturning, // the Add statement with a RETURNING clause
    Delete,       // deleting the current row
};

Q_DECLARE_METATYPE(WritePath)

inline const char *nameOf(WritePath path)
{
    switch (path) {
    case WritePath::Post: return "post";
    case WritePath::Insert: return "insert";
    case WritePath::Close: return "close";
    case WritePath::Add: return "add";
    case WritePath::AddReturning: return "add returning";
    case WritePath::Delete: return "delete";
    }
    return "?";
}

// One write of `value` by `path` through `list` (open on Groups, at least
// five rows), checked through `scalar`, another session's answer to a
// query. The QVERIFY/QCOMPARE helpers report into the running test; the
// caller stops when QTest::currentTestFailed().
class WriteCase
{
public:
    WriteCase(WritePath path, TADOQuery &list, std::function<QString(const QString &)> scalar, QString value)
        : m_path(path), m_list(list), m_scalar(std::move(scalar)), m_value(std::move(value))
    {
        m_add.setObjectName(QStringLiteral("AddQR"));
        m_add.setConnection(list.connection());
        m_add.SQL().add(QStringLiteral("INSERT INTO Groups(GroupName) VALUES(:GroupName)"));
        if (path == WritePath::AddReturning)
            m_add.SQL().add(QStringLiteral("RETURNING ID"));
        m_add.parameters().append(TParameter{QStringLiteral("GroupName"), m_value});
    }

    // What the user does before the action: goes to the fourth row and
    // types into it, or types a new row; nothing for Add.
    void type()
    {
        m_rows = m_list.recordCount();
        if (m_path == WritePath::Insert) {
            m_list.append();
            m_list.fieldByName(QStringLiteral("GroupName"))->setValue(m_value);
            return;
        }
        m_list.first();
        m_list.moveBy(3);
        m_id = m_list.fieldByName(QStringLiteral("ID"))->asString();
        if (m_path == WritePath::Post || m_path == WritePath::Close) {
            m_before = m_scalar(QStringLiteral("SELECT Remark FROM Groups WHERE ID = ") + m_id);
            m_list.edit();
            m_list.fieldByName(QStringLiteral("Remark"))->setValue(m_value);
        }
    }
    // The action that stores it.
    void write()
    {
        switch (m_path) {
        case WritePath::Post:
        case WritePath::Insert: m_list.post(); break;
        case WritePath::Close: m_list.close(); break;
        case WritePath::Add:
        case WritePath::AddReturning: m_add.execSQL(); break;
        case WritePath::Delete: m_list.deleteRecord(); break;
        }
    }

    // Rows of the table holding what was typed; for Delete, 1 when the
    // row is gone.
    int stored() const
    {
        if (m_path == WritePath::Delete)
            return 1 - count(QStringLiteral("ID = ") + m_id);
        const QString column = m_path == WritePath::Post || m_path == WritePath::Close ? QStringLiteral("Remark")
                                                                                       : QStringLiteral("GroupName");
        return count(QStringLiteral("%1 = %2").arg(column, quoted()));
    }

    // After a refusal: nothing in the table, the list as the user left it.
    void verifyKept() const
    {
        QCOMPARE(stored(), 0);
        switch (m_path) {
        case WritePath::Post:
        case WritePath::Close:
            QVERIFY(m_list.active());
            QCOMPARE(m_list.state(), dsEdit);
            QCOMPARE(m_list.fieldByName(QStringLiteral("ID"))->asString(), m_id);
            QCOMPARE(m_list.fieldByName(QStringLiteral("Remark"))->asString(), m_value);
            QCOMPARE(m_scalar(QStringLiteral("SELECT Remark FROM Groups WHERE ID = ") + m_id), m_before);
            break;
        case WritePath::Insert:
            QCOMPARE(m_list.state(), dsInsert);
            QCOMPARE(m_list.fieldByName(QStringLiteral("GroupName"))->asString(), m_value);
            QCOMPARE(m_list.recordCount(), m_rows + 1);
            break;
        case WritePath::Add:
        case WritePath::AddReturning:
            break;
        case WritePath::Delete:
            QCOMPARE(m_list.recordCount(), m_rows);
            QCOMPARE(m_list.fieldByName(QStringLiteral("ID"))->asString(), m_id);
            break;
        }
    }
    // After the action went through: stored once, the list as after a
    // store.
    void verifyStored() const
    {
        QCOMPARE(stored(), 1);
        switch (m_path) {
        case WritePath::Post:
        case WritePath::Insert:
            QCOMPARE(m_list.state(), dsBrowse);
            if (m_path == WritePath::Insert)
                QCOMPARE(m_scalar(QStringLiteral("SELECT ID FROM Groups WHERE GroupName = ") + quoted()),
                         m_list.fieldByName(QStringLiteral("ID"))->asString());
            break;
        case WritePath::Close:
            QVERIFY(!m_list.active());
            break;
        case WritePath::Add:
        case WritePath::AddReturning:
            QCOMPARE(m_list.recordCount(), m_rows); // a statement does not read the list again
            break;
        case WritePath::Delete:
            QCOMPARE(m_list.recordCount(), m_rows - 1);
            break;
        }
    }

private:
    QString quoted() const
    {
        return QLatin1Char('\'') + QString(m_value).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
    }
    int count(const QString &where) const
    {
        return m_scalar(QStringLiteral("SELECT count(*) FROM Groups WHERE ") + where).toInt();
    }

    const WritePath m_path;
    TADOQuery &m_list;
    const std::function<QString(const QString &)> m_scalar;
    const QString m_value;
    TADOQuery m_add;
    int m_rows = 0;
    QString m_id;     // the row changed or deleted
    QString m_before; // its Remark as stored before
};
