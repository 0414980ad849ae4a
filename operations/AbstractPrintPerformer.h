#ifndef LIRUNDA_OPERATIONS_ABSTRACTPRINTPERFORMER_H
#define LIRUNDA_OPERATIONS_ABSTRACTPRINTPERFORMER_H

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>

class QThread;

// The print back end that print jobs drive: one document between begin()
// and end() (or abort()), one page image at a time. It answers begin() with
// began() or error(), each page with printed() or error(), and
// returnToMainThread() with moved().
class AbstractPrintPerformer : public QObject
{
    Q_OBJECT

public:
    explicit AbstractPrintPerformer(QObject* parent = nullptr);

    virtual QString printerName() const = 0;
    virtual AbstractPrintPerformer* clone() const = 0;
    // The size in pixels at which page images are to be requested.
    virtual QSizeF getDeviceSize() const = 0;
    // Whether page images are to be requested in black and white.
    virtual bool isMono() const = 0;
    virtual void deepMoveToThread(QThread* thread) = 0;

    // Deletes this back end (deleteLater()) once the job has gone, asked for
    // on the thread that deletes the job. A connection of the job's
    // destroyed() to deleteLater() would run deleteLater() on the printer
    // thread while the back end is there, marked for an event loop level of
    // that thread that the application's loop never goes below once the back
    // end is home: it would never be deleted.
    void deleteWhenGone(QObject* job);

public slots:
    virtual void begin(const QString& documentFileName, const QString& documentTitle) = 0;
    virtual void printImage(const QByteArray& page, const QImage& image) = 0;
    virtual void abort() = 0;
    virtual void end() = 0;
    virtual void returnToMainThread() = 0;

signals:
    void began();
    void printed();
    void error(QString text = QString());
    void moved();
};

#endif
