#ifndef LIRUNDA_OPERATIONS_FRAMEERASERWIDGET_H
#define LIRUNDA_OPERATIONS_FRAMEERASERWIDGET_H

#include <QWidget>

class QLayout;
class QToolButton;

// Gives a tool button of a form a flat white look: the button leaves its
// layout (kept, hidden, owned here) and a fixed-size container with a new
// button of the same icon and a style sheet of its own takes its place at
// the end of the layout.
class FrameEraserWidget : public QWidget
{
    Q_OBJECT

public:
    FrameEraserWidget(QToolButton* button, QLayout* layout, int borderWidth);
    ~FrameEraserWidget() override;

    // The button shown in place of the form's one.
    QWidget* replacing();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int margin = 0;
    QToolButton* replaced;
    QToolButton* replacement;
};

#endif
