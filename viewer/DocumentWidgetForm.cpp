// The viewer's form: wiring of its actions and fields to the navigator, the
// zoom controller, the thumbnail strip and the page view; the side panel;
// the tool bar and menu fillers.
#include "viewer/DocumentWidget.h"

#include "ui_DocumentWidget.h"

#include "viewer/GraphicsViewPrivate.h"
#include "viewer/Navigator.h"
#include "viewer/Scaler.h"
#include "viewer/ThumbnailDelegate.h"
#include "viewer/ThumbnailModel.h"

#include <QActionGroup>
#include <QComboBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStateMachine>
#include <QStringListModel>
#include <QStyleOptionComboBox>
#include <QToolBar>

namespace {

// The form's own minimum.
const int minimumZoomFieldWidth = 70;

// The grey behind the page and the thumbnails.
const QColor backdrop(128, 128, 128);

// The scroll area's viewport fills itself with the colour: a viewport that
// paints all of itself is repainted alone, never the widgets under it.
void fillPlainly(QAbstractScrollArea* area, const QColor& color)
{
    QWidget* viewport = area->viewport();
    QPalette palette = viewport->palette();
    palette.setColor(QPalette::Base, color);
    viewport->setPalette(palette);
    viewport->setBackgroundRole(QPalette::Base);
    viewport->setAutoFillBackground(true);
}

} // namespace

void DocumentWidget::initBasicActions(bool printAllowed, bool copyAllowed)
{
    connect(ui->toolBox, &QToolBox::currentChanged, this, &DocumentWidget::refreshToolboxTabIcons);
    connect(ui->toolButtonHidePanel, &QToolButton::toggled, this, &DocumentWidget::changeToolButtonHidePanel);
    connect(ui->toolButtonHidePanel, &QToolButton::toggled, ui->toolBox, &QWidget::setVisible);

    for (QAction* action : {ui->actionRefreshPage, ui->actionZoomWidth, ui->actionZoomPage, ui->actionRotateLeft,
                            ui->actionRotateRight, ui->actionInvert})
        connect(this, &DocumentWidget::documentOpened, action, &QAction::setEnabled);

    connect(ui->actionRefreshPage, &QAction::triggered, this, &DocumentWidget::changePage);
    connect(ui->actionRotateLeft, &QAction::triggered, this, &DocumentWidget::rotateLeft);
    connect(ui->actionRotateRight, &QAction::triggered, this, &DocumentWidget::rotateRight);
    connect(ui->actionZoomPage, &QAction::toggled, this, &DocumentWidget::updateScaleByToggle);
    connect(ui->actionZoomWidth, &QAction::toggled, this, &DocumentWidget::updateScaleByToggle);
    connect(ui->actionInvert, &QAction::toggled, this, &DocumentWidget::invert);

    // The rights are the document's: they never change while it is shown.
    for (QAction* action : {ui->actionPrint, ui->actionPrintCurrentPage, ui->actionPrintThumbnails})
        action->setEnabled(printAllowed);
    for (QAction* action : {ui->actionCopy, ui->actionCopyCurrentPage, ui->actionCopyThumbnails})
        action->setEnabled(copyAllowed);

    for (QAction* action : {ui->actionAddToCartThumbnails, ui->actionAddToCartCurrentPage,
                            ui->actionAddToShoppingCart, ui->actionRemoveFromShoppingCart,
                            ui->actionRemoveFromShoppingCartCurrentPage, ui->actionRemoveFromShoppingCartThumbnails})
        action->setEnabled(false);
}

void DocumentWidget::initNavigator()
{
    ui->editCurrentPage->setValidator(new QIntValidator(this));
    connect(ui->editCurrentPage, &QLineEdit::returnPressed, this, &DocumentWidget::navigateThroughEnteredValue);

    connect(navigator, qOverload<QString>(&Navigator::maxChanged), ui->editPagesCount, &QLineEdit::setText);
    connect(navigator, qOverload<QString>(&Navigator::changed), ui->editCurrentPage, &QLineEdit::setText);
    connect(navigator, qOverload<>(&Navigator::changed), this, &DocumentWidget::changePage);

    connect(this, &DocumentWidget::documentOpened, ui->editCurrentPage, &QWidget::setEnabled);
    connect(this, &DocumentWidget::documentOpened, ui->labelSeparator, &QWidget::setEnabled);

    connect(navigator, &Navigator::isFirstChanged, ui->actionMoveFirst, &QAction::setDisabled);
    connect(navigator, &Navigator::isFirstChanged, ui->actionMovePrev, &QAction::setDisabled);
    connect(navigator, &Navigator::isLastChanged, ui->actionMoveLast, &QAction::setDisabled);
    connect(navigator, &Navigator::isLastChanged, ui->actionMoveNext, &QAction::setDisabled);

    connect(ui->actionMoveFirst, &QAction::triggered, navigator, &Navigator::moveFirst);
    connect(ui->actionMovePrev, &QAction::triggered, navigator, &Navigator::movePrev);
    connect(ui->actionMoveLast, &QAction::triggered, navigator, &Navigator::moveLast);
    connect(ui->actionMoveNext, &QAction::triggered, navigator, &Navigator::moveNext);
}

void DocumentWidget::initScaler()
{
    scaler->scaleStatesActions()->addAction(ui->actionZoomWidth);
    scaler->scaleStatesActions()->addAction(ui->actionZoomPage);

    ui->editZoom->setInsertPolicy(QComboBox::NoInsert);
    ui->editZoom->setEditable(true);
    ui->editZoom->setModel(scaler->baseScalesModel());
    ui->editZoom->setCurrentIndex(-1);
    ui->editZoom->setCompleter(nullptr);
    connect(ui->editZoom, qOverload<int>(&QComboBox::activated), scaler, &Scaler::activateBaseScale);
    ui->editZoom->installEventFilter(this);
    fitZoomField();

    connect(this, &DocumentWidget::documentOpened, scaler, &Scaler::setBaseScalesActionsEnabled);
    connect(this, &DocumentWidget::documentOpened, ui->editZoom, &QWidget::setEnabled);
    connect(this, &DocumentWidget::documentOpened, ui->actionZoomIn, &QAction::setEnabled);
    connect(this, &DocumentWidget::documentOpened, ui->actionZoomOut, &QAction::setEnabled);

    connect(scaler, qOverload<qreal>(&Scaler::scaleChanged), this, &DocumentWidget::changePage);
    connect(scaler, qOverload<QString>(&Scaler::scaleChanged), ui->editZoom, &QComboBox::setEditText);
    connect(scaler, &Scaler::increaseEnabledChanged, ui->actionZoomIn, &QAction::setEnabled);
    connect(scaler, &Scaler::decreaseEnabledChanged, ui->actionZoomOut, &QAction::setEnabled);

    connect(ui->actionZoomIn, &QAction::triggered, scaler, &Scaler::increase);
    connect(ui->actionZoomOut, &QAction::triggered, scaler, &Scaler::decrease);
}

// The zoom field holds the longest zoom text whole ("3199.99%", in the
// font's widest digits): a line edit too narrow for its text scrolls it and
// hides its first digits, so that 112.5 % would read "12.5%".
void DocumentWidget::fitZoomField()
{
    QComboBox* box = ui->editZoom;
    QLineEdit* edit = box->lineEdit();
    if (!edit)
        return;
    const QFontMetrics metrics(edit->font());
    int digit = 0;
    for (char c = '0'; c <= '9'; ++c)
        digit = qMax(digit, metrics.horizontalAdvance(QLatin1Char(c)));
    const int text =
        6 * digit + metrics.horizontalAdvance(QLatin1Char('.')) + metrics.horizontalAdvance(QLatin1Char('%'));

    // Around its text a line edit keeps its contents margins, its text
    // margins, two pixels a side, the cursor's pixel and the glyphs' overhang.
    const QMargins contents = edit->contentsMargins();
    const QMargins margins = edit->textMargins();
    const int overhang = 2 * qMax(0, -metrics.minLeftBearing()) + qMax(0, -metrics.minRightBearing());
    const int lineEdit = text + contents.left() + contents.right() + margins.left() + margins.right() + 2 * 2 + 1
        + overhang;

    // Around the line edit the box has its frame and its arrow.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = true;
    option.frame = box->hasFrame();
    option.rect = QRect(0, 0, 1000, qMax(box->height(), box->sizeHint().height()));
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    box->setMinimumWidth(qMax(minimumZoomFieldWidth, option.rect.width() - field.width() + lineEdit));
}

void DocumentWidget::initThumbnails()
{
    fillPlainly(ui->listViewThumbnails, backdrop);
    ui->listViewThumbnails->installEventFilter(this);
    ui->listViewThumbnails->setItemDelegate(new ThumbnailDelegate(ui->listViewThumbnails));
    ui->listViewThumbnails->setModel(thumbnailModel);

    connect(navigator, qOverload<int>(&Navigator::changed), thumbnailModel, &ThumbnailModel::setOverlayPage);
    connect(thumbnailModel, &ThumbnailModel::imageRectsAssigned, this, &DocumentWidget::refreshScaleOnRecieveNewSize);

    connect(ui->listViewThumbnails, &QListView::activated, this, &DocumentWidget::navigateThroughThumbnail);
    connect(ui->listViewThumbnails, &QListView::pressed, this, &DocumentWidget::navigateThroughThumbnail);

    thumbnailTimer->setSingleShot(true);
    thumbnailTimer->setInterval(500);
    auto restart = qOverload<>(&QTimer::start);
    connect(ui->listViewThumbnails->verticalScrollBar(), &QScrollBar::valueChanged, thumbnailTimer, restart);
    connect(thumbnailModel, &ThumbnailModel::layoutChanged, thumbnailTimer, restart);
    connect(thumbnailModel, &ThumbnailModel::canRequestMore, thumbnailTimer, restart);
    connect(thumbnailTimer, &QTimer::timeout, this, &DocumentWidget::queryVisibleThumbnails);
}

void DocumentWidget::initGraphicsView()
{
    fillPlainly(ui->graphicsView, backdrop);
    // It paints that backdrop itself, around the page only.
    pageView = new GraphicsViewPrivate(ui->graphicsView, this);
    // The page view's column, tool bar above, fills itself too.
    ui->widget->setAutoFillBackground(true);

    ui->graphicsView->viewport()->installEventFilter(this);
    ui->graphicsView->installEventFilter(this);
    connect(ui->graphicsView->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (keepAtPageEnd)
            scrollEnd();
    });
    connect(ui->graphicsView->verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { keepAtPageEnd = false; });
    ui->graphicsView->horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    ui->graphicsView->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);

    for (QScrollBar* bar : {ui->graphicsView->horizontalScrollBar(), ui->graphicsView->verticalScrollBar()}) {
        connect(bar, &QScrollBar::valueChanged, this, &DocumentWidget::updateThumbnailRectangle);
        connect(bar, &QScrollBar::rangeChanged, this, &DocumentWidget::updateThumbnailRectangle);
    }

    pageView->machine->start();
    connect(pageView, &GraphicsViewPrivate::scalingNeeded, scaleTimer, qOverload<>(&QTimer::start));
    connect(pageView, &GraphicsViewPrivate::linkActivated, this, &DocumentWidget::externalLinkActivated);
}

// Side panel.

void DocumentWidget::changeToolButtonHidePanel(bool isToggled)
{
    ui->toolButtonHidePanel->setIcon(QIcon(isToggled ? QStringLiteral(":/DocumentWidget/TabLeft.png")
                                                     : QStringLiteral(":/DocumentWidget/TabRight.png")));
}

void DocumentWidget::refreshToolboxTabIcons(int current)
{
    if (current == -1)
        return;
    const QIcon closed(QStringLiteral(":/DocumentWidget/TabRight.png"));
    const QIcon open(QStringLiteral(":/DocumentWidget/TabDown.png"));
    for (int item = 0; item < ui->toolBox->count(); ++item)
        ui->toolBox->setItemIcon(item, item == current ? open : closed);
}

// Fillers.

void DocumentWidget::populateBaseActionsToolbar(QToolBar* toolBar)
{
    toolBar->addAction(ui->actionPrint);
    toolBar->addAction(ui->actionCopy);
    toolBar->addAction(ui->actionToolbarAddToBookmarks);
}

void DocumentWidget::populateNavigationToolbar(QToolBar* toolBar)
{
    toolBar->addAction(ui->actionMoveFirst);
    toolBar->addAction(ui->actionMovePrev);
    toolBar->addWidget(ui->widgetNavigator)->setVisible(true);
    toolBar->addAction(ui->actionMoveNext);
    toolBar->addAction(ui->actionMoveLast);
}

void DocumentWidget::populateScaleToolbar(QToolBar* toolBar)
{
    toolBar->addAction(ui->actionZoomOut);
    toolBar->addWidget(ui->widgetZoom)->setVisible(true);
    toolBar->addAction(ui->actionZoomIn);
    toolBar->addAction(ui->actionZoomWidth);
    toolBar->addAction(ui->actionZoomPage);
}

void DocumentWidget::populateRotationToolbar(QToolBar* toolBar)
{
    toolBar->addAction(ui->actionRotateLeft);
    toolBar->addAction(ui->actionInvert);
    toolBar->addAction(ui->actionRotateRight);
}

void DocumentWidget::populateToolBar(QToolBar* toolBar)
{
    populateBaseActionsToolbar(toolBar);
    toolBar->addSeparator();
    populateNavigationToolbar(toolBar);
    toolBar->addSeparator();
    populateScaleToolbar(toolBar);
    toolBar->addSeparator();
    populateRotationToolbar(toolBar);
    toolBar->addSeparator();
}

void DocumentWidget::populateMenuScale(QMenu* menu)
{
    menu->addAction(ui->actionZoomOut);
    menu->addAction(ui->actionZoomIn);
    menu->addSeparator();
    menu->addAction(ui->actionZoomWidth);
    menu->addAction(ui->actionZoomPage);
    menu->addSeparator();
    menu->addActions(scaler->baseScalesActions()->actions());
}

void DocumentWidget::populateMenuNavigation(QMenu* menu)
{
    menu->addAction(ui->actionMoveFirst);
    menu->addAction(ui->actionMovePrev);
    menu->addAction(ui->actionMoveNext);
    menu->addAction(ui->actionMoveLast);
}

void DocumentWidget::populateMenuView(QMenu* menu)
{
    menu->addAction(ui->actionRefreshPage);
    menu->addSeparator();
    scaleMenu->clear();
    populateMenuScale(scaleMenu);
    menu->addMenu(scaleMenu);
    menu->addSeparator();
    menu->addAction(ui->actionRotateLeft);
    menu->addAction(ui->actionInvert);
    menu->addAction(ui->actionRotateRight);
}

void DocumentWidget::populateMenuFile(QMenu* menu)
{
    menu->addAction(ui->actionPrint);
    menu->addAction(ui->actionCopy);
}
