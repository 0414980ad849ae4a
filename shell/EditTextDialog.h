#ifndef LIRUNDA_SHELL_EDITTEXTDIALOG_H
#define LIRUNDA_SHELL_EDITTEXTDIALOG_H

#include <QDialog>

class Ui_EditTextDialog;

// A modal prompt for a free text: a caption, a label above a multi-line
// field, Ok and Cancel. The caller reads text() after Ok.
class EditTextDialog : public QDialog
{
    Q_OBJECT

public:
    explicit EditTextDialog(QWidget* parent = nullptr);
    ~EditTextDialog() override;

    QString caption() const;
    void setCaption(const QString& caption);
    // Shown as plain text.
    QString editLabel() const;
    void setEditLabel(const QString& label);
    // Lines separated by line feeds, untrimmed.
    QString text() const;
    void setText(const QString& text);

private:
    Ui_EditTextDialog* ui;
};

#endif
