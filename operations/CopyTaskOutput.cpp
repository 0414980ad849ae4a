/*
 * Writes the copied pages into one PDF through the functions of a kit, opening the output lazily
 * and recording in appended which pages went in.
 */
#include "operations/CopyTaskOutput.h"

#include "platform/PdfSpliceKit.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>

CopyTaskOutput::CopyTaskOutput(const QString& fileName, const PdfSpliceKit& kit)
    : kit(kit)
    , name(fileName)
{
}

CopyTaskOutput::~CopyTaskOutput()
{
    if (output)
        kit.closeOutput(output);
}

void CopyTaskOutput::addPage(int page, const QByteArray& pdf)
{
    PdfSpliceInput* input = kit.openInputMem(pdf.constData(), std::size_t(pdf.size()));
    if (!input)
        return;
    // The closed flag keeps a late page from opening the file again after close().
    if (!output && !closed)
        output = kit.openOutput(QFile::encodeName(name).constData(), kit.getPDFVersion(input));
    if (output && kit.addPage(input, 1, output) == 1)
        appended.append(page);
    kit.closeInput(input);
}

bool CopyTaskOutput::close(QString* error)
{
    if (!output)
        return true;
    // Cleared first so that a code left by an earlier call is not reported as the reason; 0
    // afterwards selects the general text.
    errno = 0;
    const bool complete = kit.closeOutput(output) == 1;
    const int code = errno;
    output = nullptr;
    closed = true;
    if (!complete && error) {
        *error = code ? QString::fromLocal8Bit(std::strerror(code))
                      : QCoreApplication::translate("CopyTask", "The file could not be written.");
    }
    return complete;
}
