#include "Unit1.h"
#include "dbgrid.h"
#include "formreader.h"
#include "store/connection.h"
#include "store/datasource.h"
#include "store/query.h"
#include <QCoreApplication>

#include <QFile>
#include <memory>

TForm1 *Form1 = nullptr;

TForm1::TForm1() = default;

QByteArray TForm1::storedDescription()
{
    QFile file(QStringLiteral(":/Unit1.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw EReadError(QCoreApplication::translate("FormReader", "The window's description is missing"));
    return file.readAll();
}

std::function<void(QObject *)> TForm1::methodAddress(const QString &name)
{
    if (name == QLatin1String("Button3Click"))
        return [this](QObject *sender) { Button3Click(sender); };
    if (name == QLatin1String("Button1Click"))
        return [this](QObject *sender) { Button1Click(sender); };
    if (name == QLatin1String("Button2Click"))
        return [this](QObject *sender) { Button2Click(sender); };
    return {};
}

TForm1 *TForm1::create(const QByteArray &description)
{
    // A window that fails to build is destroyed with what it made so far.
    std::unique_ptr<TForm1> form(new TForm1);
    Form1 = form.get();
    try {
        FormReader::read(form.get(), description.isEmpty() ? storedDescription() : description,
                         [f = form.get()](const QString &name) { return f->methodAddress(name); });
        auto bind = [&form](auto *&field, const char *name) {
            using T = std::remove_pointer_t<std::remove_reference_t<decltype(field)>>;
            field = form->findChild<T *>(QString::fromLatin1(name));
            if (!field)
                throw EReadError(QCoreApplication::translate("FormReader", "Error reading Form1: component %1 not "
                                                                           "found")
                                     .arg(QString::fromLatin1(name)));
        };
        bind(form->dbConn, "dbConn");
        bind(form->ListQR, "ListQR");
        bind(form->DBGrid1, "DBGrid1");
        bind(form->DataSource1, "DataSource1");
        bind(form->edtGroupName, "edtGroupName");
        bind(form->Button1, "Button1");
        bind(form->commQR, "commQR");
        bind(form->Button2, "Button2");
        bind(form->Button3, "Button3");
        // What assistive tools call the grid: the table it lists.
        form->DBGrid1->setAccessibleName(QStringLiteral("Groups"));
    } catch (...) {
        Form1 = nullptr;
        throw;
    }
    return form.release();
}

// Show data: read the whole list afresh.
void TForm1::Button3Click(QObject *)
{
    ListQR->SQL().clear();
    ListQR->SQL().add(QStringLiteral("SELECT * FROM Groups"));
    ListQR->open();
}

// Add: store a group by the name typed, exactly as typed, then show the list.
// The name is bound as a parameter: no text of the user's becomes SQL.
void TForm1::Button1Click(QObject *)
{
    commQR->SQL().clear();
    commQR->SQL().add(QStringLiteral("INSERT INTO Groups(GroupName) VALUES(:GroupName)"));
    // An empty box binds an empty text, never NULL (StoredValue).
    commQR->paramByName(QStringLiteral("GroupName")).value = edtGroupName->text();
    commQR->execSQL();
    Button3->Click();
}

// Delete: the current row, unless the list is at its end.
void TForm1::Button2Click(QObject *)
{
    if (ListQR->eof())
        return;
    ListQR->deleteRecord();
}
