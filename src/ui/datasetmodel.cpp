/*
 * Presents a data set's records to Qt views as a flat table, one row per record and one column per
 * TColumn. Cell values are not copied: data() asks the data set each time, and the columns keep
 * only pointers to its fields, looked up again whenever the active state changes. The data set's
 * events arrive in dataEvent, which turns them into Qt's begin/end notifications or calls on the
 * listener. Edits go the other way, from setData through writeText into the current record's
 * field.
 */
#include "datasetmodel.h"
#include "store/dataset.h"
#include "store/errors.h"
#include <QCoreApplication>

namespace {

// Any other name, an empty one included, reads as left.
Qt::Alignment alignmentFromName(const QString &name)
{
    if (name == QLatin1String("taCenter"))
        return Qt::AlignHCenter;
    if (name == QLatin1String("taRightJustify"))
        return Qt::AlignRight;
    return Qt::AlignLeft;
}

QString alignmentName(Qt::Alignment a)
{
    if (a & Qt::AlignHCenter)
        return QStringLiteral("taCenter");
    if (a & Qt::AlignRight)
        return QStringLiteral("taRightJustify");
    return QStringLiteral("taLeftJustify");
}

} // namespace

// The stored caption wins, then the bound field's display name; with no field bound, the bare
// field name still gives the column a heading.
QString TColumn::title() const
{
    if (!caption.isEmpty())
        return caption;
    return field ? field->displayName() : fieldName;
}

QList<TColumn> TColumn::fromSettings(const QVariantList &settings)
{
    QList<TColumn> result;
    for (const QVariant &item : settings) {
        const QVariantMap m = item.toMap();
        TColumn c;
        c.fieldName = m.value(QStringLiteral("FieldName")).toString();
        c.caption = m.value(QStringLiteral("Title.Caption")).toString();
        // -1 stands for no stored width. toSettings leaves out negative widths, so the unset state
        // survives a round trip, while a width of 0 is written.
        c.width = m.value(QStringLiteral("Width"), -1).toInt();
        if (m.contains(QStringLiteral("Alignment")))
            c.alignment = alignmentFromName(m.value(QStringLiteral("Alignment")).toString());
        c.titleAlignment = alignmentFromName(m.value(QStringLiteral("Title.Alignment")).toString());
        c.visible = m.value(QStringLiteral("Visible"), true).toBool();
        c.expanded = m.value(QStringLiteral("Expanded"), false).toBool();
        result.append(c);
    }
    return result;
}

QVariantList TColumn::toSettings(const QList<TColumn> &columns)
{
    QVariantList list;
    for (const TColumn &c : columns) {
        QVariantMap m;
        m[QStringLiteral("FieldName")] = c.fieldName;
        if (!c.caption.isEmpty())
            m[QStringLiteral("Title.Caption")] = c.caption;
        if (c.width >= 0)
            m[QStringLiteral("Width")] = c.width;
        // A zero alignment means unset and is left out. Writing it would read back as an explicit
        // left and hide the field's own alignment in data().
        if (c.alignment)
            m[QStringLiteral("Alignment")] = alignmentName(c.alignment);
        m[QStringLiteral("Title.Alignment")] = alignmentName(c.titleAlignment);
        m[QStringLiteral("Visible")] = c.visible;
        m[QStringLiteral("Expanded")] = c.expanded;
        list.append(m);
    }
    return list;
}

DataSetModel::DataSetModel(Listener *listener, QObject *parent)
    : QAbstractTableModel(parent), m_listener(listener)
{
}

void DataSetModel::setColumns(const QList<TColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    // Bound inside the reset, so views that query again at endResetModel already find the new
    // columns' fields.
    bindFields();
    endResetModel();
    m_listener->rowsReset();
}

TField *DataSetModel::field(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns[column].field : nullptr;
}

// Matches columns to fields by name. While the data set is inactive every pointer is cleared, so
// none outlives a closed set's fields.
void DataSetModel::bindFields()
{
    TDataSet *ds = active() ? dataSet() : nullptr;
    for (TColumn &c : m_columns)
        c.field = ds ? ds->findField(c.fieldName) : nullptr;
}

void DataSetModel::writeText(int column, const QString &text)
{
    TField *f = field(column);
    if (!f || m_readOnly)
        throw EDatabaseError(QCoreApplication::translate("TDBGrid", "The cell cannot be changed"));
    // Into editing first, as the data source allows; where it does not, the
    // data set refuses the value in its own words.
    dataSource()->edit();
    // Unchanged text is not written back. A null field is the exception: it goes to setAsString
    // even if its text equals the one given.
    if (text == f->asString() && !f->isNull())
        return;
    f->setAsString(text);
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !active() ? 0 : dataSet()->recordCount();
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !checkIndex(index) || !active())
        return QVariant();
    const TColumn &col = m_columns[index.column()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return col.field ? TField::textOf(dataSet()->rowValue(index.row(), col.field->fieldNo())) : QVariant();
    case Qt::TextAlignmentRole: {
        // The column's setting comes first, then the field's, then left. The vertical flag is
        // added last, because adding it earlier would make an unset alignment look set.
        Qt::Alignment a = col.alignment;
        if (!a && col.field)
            a = col.field->alignment();
        if (!a)
            a = Qt::AlignLeft;
        return QVariant::fromValue(a | Qt::AlignVCenter);
    }
    default:
        return QVariant();
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QVariant();
    const TColumn &col = m_columns[section];
    switch (role) {
    case Qt::DisplayRole:
        return col.title();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(col.titleAlignment | Qt::AlignVCenter);
    case Qt::FontRole:
        return m_titleFont;
    default:
        return QVariant();
    }
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || !checkIndex(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Editable depends on the column alone, so cells of other rows carry the flag too; setData
    // refuses those.
    if (m_columns[index.column()].field && !m_readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !checkIndex(index))
        return false;
    m_lastError.clear();
    // writeText takes no row and writes to whichever record is current, so an index on another row
    // must stop here or the wrong record would change.
    if (!active() || index.row() != dataSet()->recNo()) {
        // Fields hold the current row only; moving the cursor is the view's.
        m_lastError = QCoreApplication::translate("TDBGrid", "Only the current row can be changed.");
        return false;
    }
    try {
        writeText(index.column(), value.toString());
        return true;
    } catch (const std::exception &error) {
        // The exception ends here, since Qt's setData can only answer false; its message is kept
        // in m_lastError.
        m_lastError = QString::fromUtf8(error.what());
    }
    return false;
}

void DataSetModel::dataEvent(TDataEvent event, int info)
{
    switch (event) {
    case TDataEvent::AboutToChangeActive:
        // A repeated announcement before ActiveChanged is ignored, so each beginResetModel meets
        // exactly one endResetModel.
        if (m_resetting)
            return;
        m_listener->rowsAboutToChange();
        m_resetting = true;
        beginResetModel();
        return;
    case TDataEvent::ActiveChanged:
        // With no announcement beforehand, the reset is opened here so that endResetModel below
        // still has its partner.
        if (!m_resetting) {
            m_listener->rowsAboutToChange();
            beginResetModel();
        }
        bindFields();
        m_resetting = false;
        endResetModel();
        m_listener->rowsReset();
        return;
    case TDataEvent::AboutToInsertRow:
        // First and last are the same row: info 3 announces one new row at index 3. The data set's
        // count has to change between this event and RowInserted, as rowCount reads it directly.
        beginInsertRows(QModelIndex(), info, info);
        return;
    case TDataEvent::RowInserted:
        endInsertRows();
        return;
    case TDataEvent::AboutToRemoveRow:
        // The listener hears of it before the removal begins, while the model still has its old
        // rows.
        m_listener->rowsAboutToChange();
        beginRemoveRows(QModelIndex(), info, info);
        return;
    case TDataEvent::RowRemoved:
        endRemoveRows();
        return;
    case TDataEvent::RecordChanged:
        // A row out of range is ignored, and with no columns the last index would be column -1.
        // With four columns the signal spans columns 0 to 3.
        if (info >= 0 && info < rowCount() && !m_columns.isEmpty())
            Q_EMIT dataChanged(index(info, 0), index(info, columnCount() - 1));
        return;
    case TDataEvent::Scrolled:
        m_listener->currentRowChanged();
        return;
    case TDataEvent::StateChanged:
        m_listener->stateChanged();
        return;
    case TDataEvent::UpdateRecord:
        m_listener->writePendingInput();
        return;
    }
}
