#include "viewer/ToolbarsManipulator.h"

#include "ui_DocumentWidget.h"
#include "viewer/DocumentWidget.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QScreen>
#include <QToolBar>

ToolbarsManipulator::ToolbarsManipulator(QObject* parent)
    : QObject(parent)
    , documentWidget(qobject_cast<DocumentWidget*>(parent))
{
}

ToolbarsManipulator::~ToolbarsManipulator() = default;

void ToolbarsManipulator::initToolbar()
{
    Ui_DocumentWidget* ui = documentWidget->ui;
    toolBar = new QToolBar(ui->widgetToolbar);
    ui->widgetNavigator->layout()->setContentsMargins(0, 0, 0, 0);
    ui->widgetZoom->layout()->setContentsMargins(0, 0, 0, 0);
    ui->widgetToolbar->setStyleSheet(
        QStringLiteral("QToolBar { border-radius: 0px;border: 0px;background-color: palette(button);}"));

    // Small desktops get small icons, so the tool bar still fits.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize desktop = screen ? screen->size() : QSize();
    if (desktop.width() < 1025 && desktop.height() < 769)
        toolBar->setIconSize(QSize(16, 16));

    documentWidget->populateBaseActionsToolbar(toolBar);
    toolBar->addSeparator();
    documentWidget->populateNavigationToolbar(toolBar);
    toolBar->addSeparator();
    documentWidget->populateScaleToolbar(toolBar);
    documentWidget->populateRotationToolbar(toolBar);

    auto* layout = new QHBoxLayout(ui->widgetToolbar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar);

    initShoppingCartWidget();
}

// Shopping cart

void ToolbarsManipulator::initShoppingCartWidget()
{
    cartMessage->initShoppingCartWidget(documentWidget->ui->graphicsView);
}

void ToolbarsManipulator::updateShoppingCartState(ShoppingCartState state)
{
    cartMessage->updateShoppingCartState(state);
}

void ToolbarsManipulator::finishShoppingCartState()
{
    cartMessage->finishShoppingCartState();
}
