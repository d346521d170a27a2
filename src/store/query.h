#pragma once

#include "dataset.h"
#include "parameter.h"
#include "rowwriter.h"

#include <QPointer>

class TADOConnection;
class QSqlQuery;

// A statement on a connection: opened as a data set over a static snapshot of
// its rows (read by the connection's engine), or executed. Posted changes and
// deletions go to the base table at once (RowWriter).
class TADOQuery : public TDataSet
{
    Q_OBJECT
    Q_PROPERTY(TADOConnection *Connection READ connection WRITE setConnection)
    Q_PROPERTY(QStringList SQL READ sqlLines WRITE setSqlLines)
    Q_PROPERTY(TLockType LockType READ lockType WRITE setLockType)
    Q_PROPERTY(QVariantList Parameters READ parameterList WRITE setParameterList)
public:
    enum TLockType { ltUnspecified, ltReadOnly, ltPessimistic, ltOptimistic, ltBatchOptimistic };
    Q_ENUM(TLockType)

    Q_INVOKABLE explicit TADOQuery(QObject *owner = nullptr);
    ~TADOQuery() override;

    TADOConnection *connection() const { return m_connection; }
    void setConnection(TADOConnection *connection);

    TStrings &SQL() { return m_sql; }
    QStringList sqlLines() const { return m_sql.lines(); }
    void setSqlLines(const QStringList &lines) { m_sql.setLines(lines); }
    // The statement as sent: every line followed by CR LF.
    QString commandText() const { return m_commandText; }

    TLockType lockType() const { return m_lockType; }
    void setLockType(TLockType value) { m_lockType = value; }

    // Parameters are declared, never guessed from the text: a query without
    // them sends its text exactly as it stands.
    QList<TParameter> &parameters() { return m_parameters; }
    TParameter *findParam(const QString &name);
    TParameter &paramByName(const QString &name);
    QVariantList parameterList() const;
    void setParameterList(const QVariantList &list);

    // Runs the statement once; returns the number of rows it changed.
    int execSQL();

    QString readOnlyReason() const override;

protected:
    void openCursor(QList<TFieldDef> *defs, Snapshot *rows) override;
    void applyInsert(const RowValues &values, const QVector<bool> &changed, RowValues *stored) override;
    void applyUpdate(const RowValues &original, const RowValues &values,
                     const QVector<bool> &changed, RowValues *stored) override;
    void applyDelete(const RowValues &original) override;

private:
    void sqlChanged();
    TADOConnection *checkConnection();
    // Opens the connection, and checks that there is a statement to send.
    TADOConnection *openConnection();
    bool runCommandText(QSqlQuery &q) const;

    QPointer<TADOConnection> m_connection;
    TStrings m_sql;
    QString m_commandText;
    TLockType m_lockType = ltOptimistic;
    QList<TParameter> m_parameters;
    RowWriter m_writer;
};
