#pragma once

#include "controls.h"

class TADOConnection;
class TADOQuery;
class TDataSource;
class TDBGrid;

// The main window: the list of groups and the three group commands.
class TForm1 : public TForm
{
    Q_OBJECT
public:
    TADOConnection *dbConn = nullptr;
    TADOQuery *ListQR = nullptr;
    TDBGrid *DBGrid1 = nullptr;
    TDataSource *DataSource1 = nullptr;
    TLabeledEdit *edtGroupName = nullptr;
    TButton *Button1 = nullptr;
    TADOQuery *commQR = nullptr;
    TButton *Button2 = nullptr;
    TButton *Button3 = nullptr;

    void Button3Click(QObject *Sender);
    void Button1Click(QObject *Sender);
    void Button2Click(QObject *Sender);

    // Builds the window from a stored description; the default is the one
    // compiled into the program. Errors escape to the caller.
    static TForm1 *create(const QByteArray &description = QByteArray());
    static QByteArray storedDescription();

private:
    TForm1();
    std::function<void(QObject *)> methodAddress(const QString &name);
};

extern TForm1 *Form1;
