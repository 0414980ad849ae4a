#include "platform/PdfSpliceKit.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QByteArray>

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

struct PdfSpliceInput
{
    QPDF pdf;
};

struct PdfSpliceOutput
{
    QPDF pdf;
    std::FILE* file = nullptr;
    std::string version;
};

PdfSpliceInput* xpdfSpliceOpenInputMem(const void* data, std::size_t length)
{
    if (!data || length == 0)
        return nullptr;
    try {
        auto input = std::make_unique<PdfSpliceInput>();
        input->pdf.setSuppressWarnings(true);
        input->pdf.processMemoryFile("page", static_cast<const char*>(data), length);
        // Copies take the stream data along at once, so an appended page
        // does not depend on this input (or its bytes) once it is closed.
        input->pdf.setImmediateCopyFrom(true);
        // Reading the page tree now turns a damaged file into a refusal here
        // rather than a surprise while appending.
        QPDFPageDocumentHelper(input->pdf).getAllPages();
        return input.release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

double xpdfSpliceGetPDFVersion(PdfSpliceInput* input)
{
    if (!input)
        return 0.0;
    return QByteArray::fromStdString(input->pdf.getPDFVersion()).toDouble();
}

PdfSpliceOutput* xpdfSpliceOpenOutput(const char* path, double version)
{
    if (!path || !*path || !std::isfinite(version) || version < 1.0 || version >= 10.0)
        return nullptr;
    try {
        auto output = std::make_unique<PdfSpliceOutput>();
        output->version = QByteArray::number(version, 'f', 1).toStdString();
        output->pdf.emptyPDF();
        output->file = std::fopen(path, "wb");
        if (!output->file)
            return nullptr;
        return output.release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

int xpdfSpliceAddPage(PdfSpliceInput* input, int page, PdfSpliceOutput* output)
{
    if (!input || !output || page < 1)
        return 0;
    try {
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(input->pdf).getAllPages();
        if (std::size_t(page) > pages.size())
            return 0;
        // Takes the page's inherited attributes (resources, boxes, rotation) along.
        QPDFPageDocumentHelper(output->pdf).addPage(pages.at(std::size_t(page) - 1), false);
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

void xpdfSpliceCloseInput(PdfSpliceInput* input)
{
    delete input;
}

int xpdfSpliceCloseOutput(PdfSpliceOutput* output)
{
    if (!output)
        return 0;
    bool complete = false;
    try {
        QPDFWriter writer(output->pdf);
        writer.setOutputFile("output", output->file, false);
        writer.forcePDFVersion(output->version);
        writer.write();
        complete = true;
    } catch (const std::exception&) {
        complete = false;
    }
    // A full disk may show only when the buffered rest is flushed.
    if (std::fflush(output->file) != 0 || std::ferror(output->file))
        complete = false;
    if (std::fclose(output->file) != 0)
        complete = false;
    delete output;
    return complete ? 1 : 0;
}

const PdfSpliceKit& PdfSpliceKit::standard()
{
    static const PdfSpliceKit kit = {xpdfSpliceOpenInputMem, xpdfSpliceGetPDFVersion, xpdfSpliceOpenOutput,
                                     xpdfSpliceAddPage,      xpdfSpliceCloseInput,    xpdfSpliceCloseOutput};
    return kit;
}
