// The demo portal: lirunda-demo-portal [--port N] [--config FILE]
// Serves the demo pages on 127.0.0.1 and, with --config, writes the service
// configuration that points the client at it.
#include "DemoPortal.h"
#include "TestEnvironment.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    // Page text is laid out with fonts, which need a GUI application; it
    // never shows a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves the Lirunda demo portal on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (default: any free one)."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("Write the client's service configuration here."), QStringLiteral("FILE"));
    parser.addOption(portOption);
    parser.addOption(configOption);
    parser.process(application);

    DemoPortal portal;
    if (!portal.start(static_cast<quint16>(parser.value(portOption).toUInt()))) {
        QTextStream(stderr) << "cannot listen: " << portal.errorString() << '\n';
        return 1;
    }
    if (parser.isSet(configOption))
        testsupport::writeServiceConfigurationTo(parser.value(configOption), portal.baseUrl());
    QTextStream(stdout) << portal.baseUrl().toString() << Qt::endl;
    return application.exec();
}
