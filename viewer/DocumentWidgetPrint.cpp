// Print and copy of a typed set of pages, the current page or the selected
// thumbnails, handed to the order desk; and the two context menus.
#include "viewer/DocumentWidget.h"

#include "ui_DocumentWidget.h"

#include "operations/OrderDesk.h"
#include "viewer/Navigator.h"
#include "viewer/SetOfPagesDialog.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>

namespace {

// Each page once, in ascending order.
QList<int> distinctSorted(QList<int> pages)
{
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

} // namespace

void DocumentWidget::setupPrintCopy()
{
    connect(ui->actionPrint, &QAction::triggered, this, &DocumentWidget::print);
    connect(ui->actionPrintCurrentPage, &QAction::triggered, this, &DocumentWidget::printCurrentPage);
    connect(ui->actionPrintThumbnails, &QAction::triggered, this, &DocumentWidget::printThumbnails);
    connect(ui->actionCopy, &QAction::triggered, this, &DocumentWidget::copy);
    connect(ui->actionCopyCurrentPage, &QAction::triggered, this, &DocumentWidget::copyCurrentPage);
    connect(ui->actionCopyThumbnails, &QAction::triggered, this, &DocumentWidget::copyThumbnails);

    connect(ui->graphicsView, &QWidget::customContextMenuRequested, this, &DocumentWidget::showPageContextMenu);
    connect(ui->listViewThumbnails, &QWidget::customContextMenuRequested, this,
            &DocumentWidget::showThumbnailsContextMenu);
}

bool DocumentWidget::askPageSet(const QString& title, QList<int>* pages)
{
    // The dialog's loop may outlive the viewer: a session reload or the page
    // closing deletes it, and the dialog with it.
    QPointer<DocumentWidget> self(this);
    QPointer<SetOfPagesDialog> dialog = new SetOfPagesDialog(1, pagesCount, this);
    dialog->setWindowTitle(title);
    const int result = dialog->exec();
    if (!self || !dialog)
        return false;
    *pages = dialog->pages();
    delete dialog;
    return result == QDialog::Accepted;
}

void DocumentWidget::warn(const QString& text)
{
    // Not QMessageBox::warning(): its box lives on the stack as the viewer's
    // child, and the viewer may be deleted while the box is up.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, QString(), text, QMessageBox::Ok, this);
    box->exec();
    delete box;
}

void DocumentWidget::print()
{
    QList<int> pages;
    if (askPageSet(tr("Select pages to print"), &pages) && orderDesk)
        orderDesk->printPrivate(documentUrl, pages);
}

void DocumentWidget::printCurrentPage()
{
    if (orderDesk)
        orderDesk->printPrivate(documentUrl, {navigator->current()});
}

void DocumentWidget::printThumbnails()
{
    const QList<int> pages = distinctSorted(getSelectedThumbnailPages());
    if (pages.isEmpty())
        warn(tr("There are no selected pages to print."));
    else if (orderDesk)
        orderDesk->printPrivate(documentUrl, pages);
}

void DocumentWidget::copy()
{
    QList<int> pages;
    if (askPageSet(tr("Select pages to copy"), &pages) && orderDesk)
        orderDesk->copyPrivate(documentUrl, pages);
}

void DocumentWidget::copyCurrentPage()
{
    if (orderDesk)
        orderDesk->copyPrivate(documentUrl, {navigator->current()});
}

void DocumentWidget::copyThumbnails()
{
    const QList<int> pages = distinctSorted(getSelectedThumbnailPages());
    if (pages.isEmpty())
        warn(tr("There are no selected pages to copy."));
    else if (orderDesk)
        orderDesk->copyPrivate(documentUrl, pages);
}

QList<int> DocumentWidget::getSelectedThumbnailPages() const
{
    QList<int> pages;
    if (const QItemSelectionModel* selection = ui->listViewThumbnails->selectionModel()) {
        const QModelIndexList rows = selection->selectedRows(0);
        for (const QModelIndex& row : rows)
            pages.append(row.row() + 1);
    }
    return pages;
}

// Context menus. Each runs its own loop, which the viewer may not outlive:
// the menu is deleted afterwards only when it still exists.

void DocumentWidget::showPageContextMenu(QPoint pos)
{
    if (scaleMenu->isEmpty())
        populateMenuScale(scaleMenu);

    QPointer<QMenu> menu = new QMenu(this);
    menu->addAction(ui->actionRefreshPage);
    menu->addSeparator();
    menu->addAction(ui->actionMoveFirst);
    menu->addAction(ui->actionMovePrev);
    menu->addAction(ui->actionMoveNext);
    menu->addAction(ui->actionMoveLast);
    menu->addSeparator();
    menu->addMenu(scaleMenu);
    menu->addSeparator();
    menu->addAction(ui->actionRotateLeft);
    menu->addAction(ui->actionInvert);
    menu->addAction(ui->actionRotateRight);
    menu->addSeparator();
    menu->addAction(ui->actionPrintCurrentPage);
    menu->addAction(ui->actionCopyCurrentPage);
    menu->addAction(ui->actionAddToBookmarks);
    menu->addAction(ui->actionRemoveFromBookmarks);
    // The view reports the position in its viewport's coordinates.
    menu->exec(ui->graphicsView->viewport()->mapToGlobal(pos));
    delete menu;
}

void DocumentWidget::showThumbnailsContextMenu(QPoint pos)
{
    refreshShoppingCartControlState();

    QPointer<QMenu> menu = new QMenu(this);
    menu->addSeparator();
    menu->addAction(ui->actionPrintThumbnails);
    menu->addAction(ui->actionCopyThumbnails);
    menu->exec(ui->listViewThumbnails->viewport()->mapToGlobal(pos));
    delete menu;
}

void DocumentWidget::openLinkInNewTab()
{
    if (const auto* action = qobject_cast<QAction*>(sender()))
        emit externalLinkActivated(action->data().toUrl());
}
