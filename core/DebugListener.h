#ifndef LIRUNDA_CORE_DEBUGLISTENER_H
#define LIRUNDA_CORE_DEBUGLISTENER_H

#include <QFlags>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace Logging {

// The optional daily debug log: every message of the Qt message handler,
// from any thread, appended to "<settings dir>/<base name>-yyyyMMdd.log"
// and passed on to the handler installed before. Lines are written later by
// the listener's thread; those still waiting when the program ends are
// written then, and fatal ones at once.
class DebugListener : public QObject
{
    Q_OBJECT

public:
    enum Option {
        TimeStamp = 1,
        ThreadInfo = 2
    };
    Q_DECLARE_FLAGS(Options, Option)

    static DebugListener* instance();

    void install();
    // Puts the handler that was there before back (tests).
    void uninstall();

    Options options() const { return m_options; }
    void setOptions(const Options& options) { m_options = options; }
    void setBaseName(const QString& name) { m_baseName = name; }
    QString baseName() const { return m_baseName; }

    void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    // The file a line written now goes to.
    QString currentFileName() const;

public slots:
    // Appends one finished line to the log file.
    void saveToFile(QString message);
    // Appends every line still waiting, in order.
    void writePending();

private:
    DebugListener();
    QString formatLine(const QString& message) const;
    void writeLines(const QStringList& lines);

    QtMessageHandler m_previousHandler = nullptr;
    Options m_options;
    QString m_baseName;
    bool m_installed = false;
    // Lines handed over by any thread, oldest first, and whether a write of
    // them is already on its way to the listener's thread.
    QStringList m_pending;
    bool m_writeScheduled = false;
};

void myMsgHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

} // namespace Logging

Q_DECLARE_OPERATORS_FOR_FLAGS(Logging::DebugListener::Options)

#endif
