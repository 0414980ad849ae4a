#ifndef LIRUNDA_OPERATIONS_COPYTASKOUTPUT_H
#define LIRUNDA_OPERATIONS_COPYTASKOUTPUT_H

#include <QByteArray>
#include <QList>
#include <QString>

struct PdfSpliceKit;
struct PdfSpliceOutput;

// The output PDF of a copy job: created with the first page that opens, in
// that page's PDF version; pages appended one at a time; complete once
// closed. Its calls run on the thread pool, one at a time.
class CopyTaskOutput
{
public:
    CopyTaskOutput(const QString& fileName, const PdfSpliceKit& kit);
    // Closes a document still open (without a report).
    ~CopyTaskOutput();
    CopyTaskOutput(const CopyTaskOutput&) = delete;
    CopyTaskOutput& operator=(const CopyTaskOutput&) = delete;

    // Appends page 1 of the one-page PDF as the given page of the document;
    // a page that does not open or append is left out (see appendedPages()).
    void addPage(int page, const QByteArray& pdf);
    // Completes and closes the file. False, with the system's message, when
    // it could not be written; true when there was nothing to close.
    bool close(QString* error);

    bool hasDocument() const { return output != nullptr; }
    QList<int> appendedPages() const { return appended; }
    QString fileName() const { return name; }

private:
    const PdfSpliceKit& kit;
    QString name;
    PdfSpliceOutput* output = nullptr;
    bool closed = false;
    QList<int> appended;
};

#endif
