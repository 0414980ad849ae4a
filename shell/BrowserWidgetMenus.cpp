// The web tab's context menu and its history menus.
#include "shell/BrowserWidget.h"

#include "ui_BrowserWidget.h"

#include "network/WebPageEx.h"

#include <QMenu>
#include <QWebElement>
#include <QWebFrame>
#include <QWebHistory>
#include <QWebHitTestResult>

namespace {

const int maxHistoryTitle = 100;

bool isTextInput(const QWebElement& element)
{
    return !element.isNull() && element.tagName().toLower() == QLatin1String("input")
        && element.attribute(QStringLiteral("type"), QStringLiteral("text")) == QLatin1String("text");
}

} // namespace

void BrowserWidget::showContextMenu(const QPoint& pos)
{
    QPointer<QMenu> menu = new QMenu(this);
    const QWebHitTestResult hit = m_page->mainFrame()->hitTestContent(pos);
    const bool hasSelection = !m_page->selectedText().isEmpty();
    QAction* copy = m_page->action(QWebPage::Copy);

    if (!hit.linkUrl().isEmpty()) {
        QAction* open = menu->addAction(tr("Open link"), this, &BrowserWidget::openLink);
        open->setData(hit.linkUrl());
        QAction* openInNewTab = menu->addAction(tr("Open link in New Tab"), this, &BrowserWidget::openLinkInNewTab);
        openInNewTab->setData(hit.linkUrl());
        menu->addSeparator();
        menu->addAction(m_page->action(QWebPage::CopyLinkToClipboard));
        if (hasSelection)
            menu->addAction(copy);
    }
    if (hasSelection && menu->isEmpty())
        menu->addAction(copy);
    if (isTextInput(hit.element())) {
        if (menu->isEmpty())
            menu->addAction(copy);
        menu->addAction(m_page->action(QWebPage::Paste));
    }

    if (menu->isEmpty()) {
        delete menu.data();
        // The engine builds its menu for the place asked about.
        m_page->updatePositionDependentActions(pos);
        menu = m_page->createStandardContextMenu();
        if (!menu)
            menu = new QMenu(this);
    }
    if (!menu->isEmpty())
        menu->addSeparator();
    menu->addAction(ui->actionPrint);
    if (menu->isEmpty()) {
        delete menu.data();
        return;
    }

    // A page script may close the tab while the menu is open; the menu may
    // go with it, and nothing of the tab is touched afterwards.
    menu->exec(mapToGlobal(pos));
    delete menu.data();
}

void BrowserWidget::openLink()
{
    if (auto* action = qobject_cast<QAction*>(sender()))
        emit linkClicked(action->data().toUrl());
}

void BrowserWidget::openLinkInNewTab()
{
    if (auto* action = qobject_cast<QAction*>(sender()))
        emit linkClickedInNewTab(action->data().toUrl());
}

void BrowserWidget::navigateBack()
{
    QWebHistory* history = m_page->history();
    if (history->canGoBack())
        history->back();
}

void BrowserWidget::navigateForward()
{
    QWebHistory* history = m_page->history();
    if (history->canGoForward())
        history->forward();
}

QAction* BrowserWidget::historyAction(QMenu* menu, const QString& title, int data) const
{
    const QString text = title.length() > maxHistoryTitle ? title.left(maxHistoryTitle) + QStringLiteral("...") : title;
    // Owned by the menu, so that refilling it does not pile entries up.
    auto* action = new QAction(text, menu);
    action->setData(data);
    return action;
}

void BrowserWidget::aboutToShowBackMenu()
{
    m_backMenu->clear();
    QWebHistory* history = m_page->history();
    const QList<QWebHistoryItem> items = history->backItems(history->count());
    const int n = items.size();
    // The nearest first; each entry says how many steps back it is.
    for (int i = n - 1; i >= 0; --i)
        m_backMenu->addAction(historyAction(m_backMenu, items.at(i).title(), i - n));
}

void BrowserWidget::aboutToShowForwardMenu()
{
    m_forwardMenu->clear();
    QWebHistory* history = m_page->history();
    const int count = history->count();
    const QList<QWebHistoryItem> items = history->forwardItems(count);
    for (int k = 0; k < items.size(); ++k)
        m_forwardMenu->addAction(historyAction(m_forwardMenu, items.at(k).title(), count - k));
}

void BrowserWidget::navigateToHistoryItem(QAction* historyAction)
{
    if (!historyAction)
        return;
    const int steps = historyAction->data().toInt();
    QWebHistory* history = m_page->history();
    if (steps < 0) {
        const QList<QWebHistoryItem> items = history->backItems(-steps);
        if (!items.isEmpty())
            history->goToItem(items.first());
    } else if (steps > 0) {
        const QList<QWebHistoryItem> items = history->forwardItems(history->count() - steps + 1);
        if (!items.isEmpty())
            history->goToItem(items.last());
    }
}
