#ifndef LIRUNDA_OPERATIONS_OPERATIONDIALOGCHOOSER_H
#define LIRUNDA_OPERATIONS_OPERATIONDIALOGCHOOSER_H

#include <QString>

class QPrinter;
class QWidget;

// The modal dialogs that operations ask the user with: the print dialog and
// the save dialog. Operations ask instance(); a test installs a chooser of
// its own that answers without a dialog.
//
// Both run a nested event loop: whoever calls them checks afterwards that
// it still exists and still wants the answer.
class OperationDialogChooser
{
public:
    virtual ~OperationDialogChooser();

    // Runs the print dialog on the printer; true when the user accepted it
    // (the printer then holds the choice).
    virtual bool choosePrinter(QPrinter* printer);
    // Runs the save dialog; the file name chosen, empty when cancelled.
    virtual QString chooseSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                       const QString& filter);

    // The chooser in use: the standard dialogs unless another was installed.
    static OperationDialogChooser* instance();
    // Not owned; null goes back to the standard dialogs.
    static void install(OperationDialogChooser* chooser);
};

#endif
