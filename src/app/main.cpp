#include "app/application.h"
#include "l10n/translations.h"
#include "ui/Unit1.h"

#include <QFile>

int main(int, char *argv[])
{
    // The program reads no arguments, and the toolkit gets none either. It
    // gets the program file's own path in place of the name the program was
    // started by: the window's instance name (WM_CLASS) is the file's name,
    // as the title is, also when the program is started through a link.
    QByteArray self = QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    if (self.isEmpty())
        self = argv[0];
    int toolkitArgc = 1;
    char *toolkitArgv[] = {self.data(), nullptr};
    TApplication app(toolkitArgc, toolkitArgv);
    Translations::install();
    if (!app.createForm([] { return TForm1::create(); }))
        return 1;
    app.run();
    // Clean-up: the queries close, then the connection.
    delete Form1;
    Form1 = nullptr;
    return 0;
}
