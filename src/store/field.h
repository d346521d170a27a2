#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <Qt>

class TDataSet;

enum TFieldType {
    ftUnknown,
    ftString,
    ftInteger,
    ftAutoInc,
    ftFloat,
    ftBoolean,
    ftDateTime,
    ftMemo,
    ftBlob,
};

// Description of one column of a result, as the database reports it.
struct TFieldDef
{
    QString name;
    TFieldType dataType = ftUnknown;
    int size = 0;            // declared length of a text column, 0 if none
    QString tableName;       // base table of the column, empty for expressions
    QString originName;      // the column's name in that table
    QStringList tableKey;    // that table's primary key columns, in key order
};

// One field of an open data set: reads and writes the current record.
class TField
{
public:
    TField(TDataSet *dataSet, const TFieldDef &def, int fieldNo);

    TDataSet *dataSet() const { return m_dataSet; }
    const QString &fieldName() const { return m_def.name; }
    QString displayName() const { return m_def.name; }
    TFieldType dataType() const { return m_def.dataType; }
    int size() const { return m_def.size; }
    int fieldNo() const { return m_fieldNo; } // 0-based column index

    // Characters the field shows in a grid cell.
    int displayWidth() const;
    // Numbers to the right, everything else to the left.
    Qt::Alignment alignment() const;
    bool isNumeric() const;

    QVariant value() const;
    void setValue(const QVariant &value);
    bool isNull() const { return value().isNull(); }
    QString asString() const;
    void setAsString(const QString &text);

    // How a stored value is shown.
    static QString textOf(const QVariant &value);

private:
    TDataSet *m_dataSet;
    TFieldDef m_def;
    int m_fieldNo;
};
