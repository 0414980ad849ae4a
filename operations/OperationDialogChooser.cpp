/*
 * Asks through the print and save dialogs and holds callbacks back while one is open. The ask
 * functions raise a count for as long as the dialog's nested event loop runs and pass the question
 * to the installed chooser, or to the standard one. whenFree() posts its callback directly at a
 * count of 0 and otherwise parks it in a list, which the last dialog to close posts. The count and
 * the list are plain globals without a lock, so calls belong on the GUI thread.
 */
#include "operations/OperationDialogChooser.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

namespace {

OperationDialogChooser* installed = nullptr;
int openDialogs = 0;
QList<QPair<QPointer<QObject>, std::function<void()>>> waiting;

// Queued even from the context's own thread, so the callback does not run inside the caller. Qt
// drops the call if the context is destroyed before delivery.
void runLater(QObject* context, std::function<void()> then)
{
    QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
}

// Counts a dialog while it is open; the last one to close lets the
// waiting operations go on.
struct OpenDialog
{
    OpenDialog() { ++openDialogs; }
    ~OpenDialog()
    {
        // Dialogs can nest: with two open, the first to close leaves 1 and releases nobody.
        if (--openDialogs > 0)
            return;
        const auto released = std::move(waiting);
        // A moved-from list has no specified content, so it is emptied explicitly.
        waiting.clear();
        for (const auto& waiter : released) {
            if (waiter.first)
                runLater(waiter.first, waiter.second);
        }
    }
};

} // namespace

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
    // Not QFileDialog::getSaveFileName(): its dialog lives on the stack as
    // the parent's child, and the parent may be deleted while it is up.
    const QPointer<QFileDialog> dialog = new QFileDialog(parent, caption, directory, filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    const int result = dialog->exec();
    // The parent took the dialog with it during exec(); this counts as cancelled.
    if (!dialog)
        return QString();
    const QStringList chosen = dialog->selectedFiles();
    delete dialog.data();
    return result == QDialog::Accepted ? chosen.value(0) : QString();
}

bool OperationDialogChooser::askPrinter(QPrinter* printer)
{
    OpenDialog open;
    return instance()->choosePrinter(printer);
}

QString OperationDialogChooser::askSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                                const QString& filter)
{
    OpenDialog open;
    return instance()->chooseSaveFileName(parent, caption, directory, filter);
}

bool OperationDialogChooser::isAsking()
{
    return openDialogs > 0;
}

void OperationDialogChooser::whenFree(QObject* context, std::function<void()> then)
{
    if (!context)
        return;
    if (openDialogs > 0)
        waiting.append(qMakePair(QPointer<QObject>(context), std::move(then)));
    else
        runLater(context, std::move(then));
}

OperationDialogChooser* OperationDialogChooser::instance()
{
    static OperationDialogChooser standard;
    return installed ? installed : &standard;
}

void OperationDialogChooser::install(OperationDialogChooser* chooser)
{
    // The pointer is kept as it is, so the chooser must stay alive until another or null is
    // installed.
    installed = chooser;
}
