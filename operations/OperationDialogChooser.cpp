#include "operations/OperationDialogChooser.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace {
OperationDialogChooser* installed = nullptr;
}

OperationDialogChooser::~OperationDialogChooser() = default;

bool OperationDialogChooser::choosePrinter(QPrinter* printer)
{
    QPrintDialog dialog(printer, nullptr);
    dialog.setPrintRange(QAbstractPrintDialog::Selection);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintSelection
                      | QAbstractPrintDialog::PrintShowPageSize | QAbstractPrintDialog::PrintCollateCopies);
    QCoreApplication::processEvents();
    return dialog.exec() == QDialog::Accepted;
}

QString OperationDialogChooser::chooseSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                                   const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, directory, filter, nullptr, QFileDialog::Options());
}

OperationDialogChooser* OperationDialogChooser::instance()
{
    static OperationDialogChooser standard;
    return installed ? installed : &standard;
}

void OperationDialogChooser::install(OperationDialogChooser* chooser)
{
    installed = chooser;
}
