#include "core/LirundaApplication.h"

int main(int argc, char* argv[])
{
    LirundaApplication application(argc, argv);
    return application.exec();
}
