#pragma once

#include "store/datasource.h"

#include <QAbstractTableModel>
#include <QFont>

// One stored column of a grid, bound to a field by name.
struct TColumn
{
    QString fieldName;
    QString caption;          // stored title, empty for the default
    int width = -1;           // stored or user-given width, -1 for the default rule
    Qt::Alignment alignment;  // stored cell alignment, none for the field's own
    Qt::Alignment titleAlignment = Qt::AlignLeft;
    bool visible = true;
    bool expanded = false;
    TField *field = nullptr;

    QString title() const;
    // The stored form of a column list, and back.
    static QList<TColumn> fromSettings(const QVariantList &settings);
    static QVariantList toSettings(const QList<TColumn> &columns);
};

// The rows of the data set behind a data source, in the columns of a grid.
// It is the grid's data link: every change of the data set reaches views as
// the model's begin/end pairs, announced before the data set changes. The
// data set is read by position and its cursor never moves for it.
class DataSetModel : public QAbstractTableModel, public TDataLink
{
    Q_OBJECT
public:
    // What the grid hears besides the model's signals. Plain calls, so that
    // an error in writing pending input reaches the caller of post().
    class Listener
    {
    public:
        virtual void rowsAboutToChange() = 0; // a reset or a removal: the cell editor goes
        virtual void rowsReset() = 0;         // fields rebound: size the columns, follow the cursor
        virtual void currentRowChanged() = 0;
        virtual void stateChanged() = 0;
        virtual void writePendingInput() = 0;

    protected:
        ~Listener() = default;
    };

    DataSetModel(Listener *listener, QObject *parent);

    const QList<TColumn> &columns() const { return m_columns; }
    void setColumns(const QList<TColumn> &columns);
    void setColumnWidth(int column, int width) { m_columns[column].width = width; }
    TField *field(int column) const;
    void setTitleFont(const QFont &font) { m_titleFont = font; }
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool value) { m_readOnly = value; }

    // Writes text typed into a cell into the current row's field, putting
    // the row into editing first. What cannot be written is an error that
    // travels to the caller, never a text dropped.
    void writeText(int column, const QString &text);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // For other clients of the model (the grid writes through writeText):
    // an error is not thrown into Qt and shows no box; setData returns
    // false and lastError() tells why, for the caller to show.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QString lastError() const { return m_lastError; }

    void dataEvent(TDataEvent event, int info) override;

private:
    void bindFields();

    Listener *m_listener;
    QList<TColumn> m_columns;
    QFont m_titleFont;
    bool m_readOnly = false;
    bool m_resetting = false;
    QString m_lastError;
};
