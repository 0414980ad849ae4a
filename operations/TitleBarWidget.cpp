/*
 * Builds the title bar from its form, puts the buttons that the FrameEraserWidget helpers hand
 * back in place of the form's three tool buttons, and forwards the form's actions as signals. A
 * button click and a menu choice trigger the same QAction, so both leave by the same signal. The
 * action for a single operation is connected to nothing here and is left to whoever fetches it.
 */
#include "operations/TitleBarWidget.h"

#include "operations/FrameEraserWidget.h"

#include "ui_TitleBarWidget.h"

#include <QToolButton>

TitleBarWidget::TitleBarWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::TitleBarWidget)
{
    ui->setupUi(this);

    clearSuccessButton = new FrameEraserWidget(ui->toolButtonClearSuccess, ui->horizontalLayout, 0);
    clearFinishedButton = new FrameEraserWidget(ui->toolButtonClearFinished, ui->horizontalLayout, 0);
    // The stretch goes after the two clear buttons, the close button after it.
    ui->horizontalLayout->removeItem(ui->horizontalSpacer);
    ui->horizontalLayout->addItem(ui->horizontalSpacer);
    closePanelButton = new FrameEraserWidget(ui->toolButtonClosePanel, ui->horizontalLayout, 7);

    // The form's pointers are redirected before setDefaultAction() below, so that the actions land
    // on the replacements and not on the original buttons.
    ui->toolButtonClearSuccess = static_cast<QToolButton*>(clearSuccessButton->replacing());
    ui->toolButtonClearFinished = static_cast<QToolButton*>(clearFinishedButton->replacing());
    ui->toolButtonClosePanel = static_cast<QToolButton*>(closePanelButton->replacing());

    ui->frame->setStyleSheet(QStringLiteral("background-color: white; "));

    connect(ui->actionClosePanel, &QAction::triggered, this, &TitleBarWidget::closePanel);
    connect(ui->actionClearSuccess, &QAction::triggered, this, &TitleBarWidget::clearSuccess);
    connect(ui->actionClearFinished, &QAction::triggered, this, &TitleBarWidget::clearFinished);

    ui->toolButtonClosePanel->setDefaultAction(ui->actionClosePanel);
    ui->toolButtonClearSuccess->setDefaultAction(ui->actionClearSuccess);
    ui->toolButtonClearFinished->setDefaultAction(ui->actionClearFinished);

    addAction(ui->actionClearSuccess);
    addAction(ui->actionClearFinished);
}

TitleBarWidget::~TitleBarWidget()
{
    // The generated form class is no QObject, so no parent frees it.
    delete ui;
}

QAction* TitleBarWidget::clearSelectedOperation() const
{
    return ui->actionClear;
}
