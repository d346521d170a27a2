/*
 * Gives one column of a dataset its display width, alignment and text form. A field keeps no value
 * itself: reads and writes go through the dataset by field number. Text for display passes through
 * textOf, and typed text through setAsString.
 */
#include "field.h"
#include "dataset.h"
#include <QCoreApplication>

TField::TField(TDataSet *dataSet, const TFieldDef &def, int fieldNo)
    : m_dataSet(dataSet), m_def(def), m_fieldNo(fieldNo)
{
}

int TField::displayWidth() const
{
    switch (m_def.dataType) {
    case ftInteger:
    case ftAutoInc:
        return 11;
    case ftFloat:
        return 15;
    case ftBoolean:
        return 5;
    case ftDateTime:
        return 18;
    case ftString:
        return m_def.size > 0 ? m_def.size : 20;
    default:
        return 10;
    }
}

bool TField::isNumeric() const
{
    return m_def.dataType == ftInteger || m_def.dataType == ftAutoInc || m_def.dataType == ftFloat;
}

Qt::Alignment TField::alignment() const
{
    return isNumeric() ? Qt::AlignRight : Qt::AlignLeft;
}

QVariant TField::value() const
{
    return m_dataSet->fieldValue(m_fieldNo);
}

void TField::setValue(const QVariant &value)
{
    m_dataSet->setFieldValue(m_fieldNo, value);
}

QString TField::textOf(const QVariant &value)
{
    if (value.isNull())
        return QString();
    if (value.metaType().id() == QMetaType::QByteArray)
        return QCoreApplication::translate("TField", "(BLOB)");
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3.
    if (value.metaType().id() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

QString TField::asString() const
{
    return textOf(value());
}

// For ftString and ftMemo an empty text is stored as an empty string, which is not null, though
// textOf shows both alike.
void TField::setAsString(const QString &text)
{
    // The text goes to the database as typed; the database decides what it
    // accepts. An empty text clears a non-text field.
    if (text.isEmpty() && m_def.dataType != ftString && m_def.dataType != ftMemo)
        setValue(QVariant());
    else
        setValue(text);
}
