#include "app/application.h"
#include "ui/Unit1.h"

int main(int, char *argv[])
{
    // The program reads no arguments, and the toolkit gets none either.
    int toolkitArgc = 1;
    char *toolkitArgv[] = {argv[0], nullptr};
    TApplication app(toolkitArgc, toolkitArgv);
    if (!app.createForm([] { return TForm1::create(); }))
        return 1;
    app.run();
    // Clean-up: the queries close, then the connection.
    delete Form1;
    Form1 = nullptr;
    return 0;
}
