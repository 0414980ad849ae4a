#ifndef LIRUNDA_OPERATIONS_TITLEBARWIDGET_H
#define LIRUNDA_OPERATIONS_TITLEBARWIDGET_H

#include <QWidget>

class FrameEraserWidget;
class QAction;
namespace Ui {
class TitleBarWidget;
}

// The title bar of the operations dock: two flat buttons to clear successful
// and finished operations at the left, a close button at the right, each
// also a signal. It holds the "Clear" action of the panel's context menu,
// and carries the two clear actions as its own actions for that menu.
class TitleBarWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TitleBarWidget(QWidget* parent = nullptr);
    ~TitleBarWidget() override;

    // The context menu's action that clears one stopped operation.
    QAction* clearSelectedOperation() const;

signals:
    void clearSuccess();
    void clearFinished();
    void closePanel();

private:
    Ui::TitleBarWidget* ui;
    FrameEraserWidget* clearSuccessButton;
    FrameEraserWidget* clearFinishedButton;
    FrameEraserWidget* closePanelButton;
};

#endif
