// The reference: an application that shows one web view and nothing else,
// at the size given in LIRUNDA_STARTUP_SIZE ("WxH").
#include "Reporting.h"

#include <QApplication>
#include <QWebView>

int main(int argc, char* argv[])
{
    QWebView* view = nullptr;
    Reporting<QApplication> application(argc, argv, [&view] { return view; });
    QWebView shown;
    view = &shown;
    const QList<QByteArray> size = qgetenv("LIRUNDA_STARTUP_SIZE").split('x');
    if (size.size() == 2)
        shown.resize(size.at(0).toInt(), size.at(1).toInt());
    shown.show();
    return application.exec();
}
