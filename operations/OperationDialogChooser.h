#ifndef LIRUNDA_OPERATIONS_OPERATIONDIALOGCHOOSER_H
#define LIRUNDA_OPERATIONS_OPERATIONDIALOGCHOOSER_H

#include <QString>

#include <functional>

class QObject;
class QPrinter;
class QWidget;

// The modal dialogs that operations ask the user with: the print dialog and
// the save dialog. Operations ask through askPrinter() and askSaveFileName();
// a test installs a chooser of its own that answers without a dialog.
//
// Both run a nested event loop: whoever calls them checks afterwards that
// it still exists and still wants the answer. They are shown one at a time:
// an operation that needs one while another is open waits (whenFree()), so
// that no dialog opens inside another one's event loop and an answer always
// goes to the question the user saw.
class OperationDialogChooser
{
public:
    virtual ~OperationDialogChooser();

    // Runs the print dialog on the printer; true when the user accepted it
    // (the printer then holds the choice).
    virtual bool choosePrinter(QPrinter* printer);
    // Runs the save dialog; the file name chosen, empty when cancelled. The
    // dialog is the parent's and goes with it.
    virtual QString chooseSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                       const QString& filter);

    // The chooser in use, counting the dialogs open.
    static bool askPrinter(QPrinter* printer);
    static QString askSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                   const QString& filter);
    // Whether one of these dialogs is open now.
    static bool isAsking();
    // Runs then in a later turn of the event loop, once no dialog is open;
    // nothing when the context has gone by then.
    static void whenFree(QObject* context, std::function<void()> then);

    // The chooser in use: the standard dialogs unless another was installed.
    static OperationDialogChooser* instance();
    // Not owned; null goes back to the standard dialogs.
    static void install(OperationDialogChooser* chooser);
};

#endif
