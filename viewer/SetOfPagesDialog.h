#ifndef LIRUNDA_VIEWER_SETOFPAGESDIALOG_H
#define LIRUNDA_VIEWER_SETOFPAGESDIALOG_H

#include <QDialog>
#include <QList>

class Ui_SetOfPagesDialogClass;

// Asks for a set of pages as one line such as 2-5,8,12-18, checks every
// number against the document's range and hands the caller the pages in the
// order typed (a reversed range counts down; nothing is sorted or merged).
// An out-of-range part keeps the dialog open with a message.
class SetOfPagesDialog : public QDialog
{
    Q_OBJECT

public:
    SetOfPagesDialog(int firstPage, int lastPage, QWidget* parent = nullptr);
    ~SetOfPagesDialog() override;

    QList<int> pages() const { return selectedPages; }

public slots:
    void validateInput();
    void accept() override;

private:
    void showRangeMessage();

    Ui_SetOfPagesDialogClass* ui;
    QList<int> selectedPages;
    int firstPage;
    int lastPage;
};

#endif
