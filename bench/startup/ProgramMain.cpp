// The program as core/main.cpp starts it, reporting its first window.
#include "Reporting.h"

#include "core/LirundaApplication.h"
#include "shell/MainWindow.h"

int main(int argc, char* argv[])
{
    Reporting<LirundaApplication> application(argc, argv, [] { return LirundaApplication::mainWindow().data(); });
    return application.exec();
}
