#include "app/application.h"
#include "ui/Unit1.h"

int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    app.initialize();
    if (!app.createForm([] { return TForm1::create(); }))
        return 1;
    app.run();
    // Clean-up: the queries close, then the connection.
    delete Form1;
    Form1 = nullptr;
    return 0;
}
