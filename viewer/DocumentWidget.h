#ifndef LIRUNDA_VIEWER_DOCUMENTWIDGET_H
#define LIRUNDA_VIEWER_DOCUMENTWIDGET_H

#include "core/MemoryUser.h"
#include "viewer/PageStub.h"
#include "viewer/SearchAnswer.h"

#include <QList>
#include <QMessageBox>
#include <QModelIndex>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <optional>

class BrowserWidget;
class DocumentBookmarks;
class FavoritesClientAPI;
class DistancedItems;
class DistancedItemsUrlController;
class GraphicsViewPrivate;
class LongTimeOperationItem;
class Navigator;
class OrderDesk;
class QAction;
class QListView;
class QMenu;
class QStandardItemModel;
class QTabWidget;
class QToolBar;
class Scaler;
class ThumbnailModel;
class ToolbarsManipulator;
class Ui_DocumentWidget;
class WebApiProtocolReply;

// The document viewer that a portal page shows in place of a document
// object: one page at a time in a page view, a tool bar, and a side panel
// with the thumbnail strip and the search. It keeps the service session
// checked while it is open and gives cached thumbnails back when memory
// runs short.
//
// The definitions are split by duty:
//   DocumentWidget.cpp        construction, hosting tab, settings, session
//   DocumentWidgetForm.cpp    wiring of the form's actions, side panel, fillers
//   DocumentWidgetPages.cpp   the road of a page from request to screen
//   DocumentWidgetInput.cpp   keys, wheel, rotation, inversion, thumbnail strip
//   DocumentWidgetMemory.cpp  memory release
//   DocumentWidgetSearch.cpp  text search and its highlights on the page
//   DocumentWidgetBookmarks.cpp  bookmark actions and the wait for the list
//   DocumentWidgetPrint.cpp   print, copy and the context menus
//   DocumentWidgetCart.cpp    the shopping cart
class DocumentWidget : public QWidget, public MemoryUser
{
    Q_OBJECT

    friend class ToolbarsManipulator;

public:
    DocumentWidget(OrderDesk* desk, const QUrl& url, double sessionStatusQueryPeriodInMinutes, int pageNumber,
                   int pagesCount, bool printAllowed, bool copyAllowed, bool orderAllowed, QWidget* parent = nullptr);
    ~DocumentWidget() override;

    QUrl url() const;
    void setUrl(const QUrl& url);
    void reset();

    // What the viewer was opened with (page number and count as given).
    OrderDesk* desk() const { return orderDesk; }
    double sessionPeriodMs() const { return sessionPeriod; }
    int firstPage() const { return openedAtPage; }
    int givenPagesCount() const { return openedWithPages; }
    bool isPrintAllowed() const;
    bool isCopyAllowed() const;
    bool isOrderAllowed() const { return orderAllowed; }

    // Hosting web tab and tab widget.
    BrowserWidget* getOwnerBrowser() const;
    QTabWidget* getOwnerTabWidget() const;
    bool isFocusedTab() const;

    // Tool bar and menu fillers.
    void populateBaseActionsToolbar(QToolBar* toolBar);
    void populateNavigationToolbar(QToolBar* toolBar);
    void populateScaleToolbar(QToolBar* toolBar);
    void populateRotationToolbar(QToolBar* toolBar);
    void populateToolBar(QToolBar* toolBar);
    void populateMenuScale(QMenu* menu);
    void populateMenuNavigation(QMenu* menu);
    void populateMenuView(QMenu* menu);
    void populateMenuFile(QMenu* menu);

    QModelIndex getFirstVisibleIndex(QListView* view);

    // MemoryUser: 1 while the viewer's tab is the current tab, so it is asked first.
    int memoryUserPriority() override;
    unsigned int freeMemoryAsPossible(unsigned int required) override;

    void setVisible(bool avisible) override;

public slots:
    void start();
    void setPagesCount(int pages);
    void createSessionCheckRequest();
    void queryVisibleThumbnails();

    void showCustomStatus(QString str);
    void handleTabChanged(int tab);
    void browserHaveCompleteLoading(BrowserWidget* widget);

    void saveSplitterState();
    void acceptScaleButtonPushEvent(QAction* action);

    void checkSessionQueryReplyResult();
    void sessionQueryFailed();
    void checkInboxReplyForPossibleSessionOutbox();
    void inboxThumbnailModelError(int pageNumber, QNetworkReply* reply);

    void applyGlobalSyncEvent(bool syncApproved);

    // The page's road (DocumentWidgetPages.cpp).
    void changePage();
    void queryPage(bool isFromScaler, qreal customDpi);
    void queryPage(bool isFromScaler);
    void queryPage();
    void displayPage();
    void processQueryPageError(QNetworkReply::NetworkError errorCode);
    bool displayLowResStub(int pageNumber);
    void displayFinishedForStatistic();
    void refreshScaleOnRecieveNewDisplay();
    void refreshScaleOnRecieveNewSize();
    void updateScale();
    void updateScaleByToggle(bool toggled);
    void showDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);

    // Input and thumbnail strip (DocumentWidgetInput.cpp).
    void navigateThroughEnteredValue();
    void navigateThroughThumbnail();
    void scrollHome();
    void scrollEnd();
    // Up or the wheel beyond the top of a page: the previous page, at its end.
    void showPreviousPageEnd();
    void rotateLeft();
    void rotateRight();
    void invert();
    void updateThumbnailRectangle();

    // Side panel (DocumentWidgetForm.cpp).
    void changeToolButtonHidePanel(bool isToggled);
    void refreshToolboxTabIcons(int current);

    // Print, copy and context menus (DocumentWidgetPrint.cpp).
    void print();
    void printCurrentPage();
    void printThumbnails();
    void copy();
    void copyCurrentPage();
    void copyThumbnails();
    void showPageContextMenu(QPoint pos);
    void showThumbnailsContextMenu(QPoint pos);
    void openLinkInNewTab();

    // Shopping cart (DocumentWidgetCart.cpp).
    void addToShoppingCart();
    void removeFromShoppingCart();
    void addToShoppingCartCurrentPage();
    void removeFromShoppingCartCurrentPage();
    void addToShoppingCartThumbnails();
    void removeFromShoppingCartThumbnails();
    void refreshShoppingCartControlState();
    void closeSyncDialogForShoppingCart();
    void shoppingCartChangedForPage(int p, bool v);
    void shoppingCartPageSyncronizedSucc(int p, bool v);
    void shoppingCartPageSyncronizedFail(int p, bool v);

signals:
    void documentOpened(bool flag);
    void operationItemReady(LongTimeOperationItem* item);
    void externalLinkActivated(QUrl url);

    // They move the page view's state machine (GraphicsViewPrivate).
    void queryNewPage();
    void reloadCurrentPage();
    void viewPage();
    void rotatedLeft();
    void rotatedRight();
    void restrictedPage();
    void errorPage();
    void closeDocument();

    // The user's viewer preferences, kept by the cloud settings.
    void showLeftSidePanel(bool flag);
    void toolBoxIndexChanged(int itemNumber);
    void invertColor(bool flag);
    void scaleButtonPushed(int buttonType);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void retranslate();

private:
    // Set-up steps of the constructor (DocumentWidgetForm.cpp).
    void initBasicActions(bool printAllowed, bool copyAllowed);
    void initNavigator();
    void initScaler();
    void fitZoomField();
    void initThumbnails();
    void initGraphicsView();

    void loadSettings();

    // The page's road.
    double screenDpi() const;
    QSizeF currentPageSize() const;
    QSizeF pageSize(int page) const;
    void setPagePicture(QPixmap picture);
    // A request the viewer no longer waits for: it ends and goes later.
    static void abandonReply(WebApiProtocolReply* reply);
    void settleRunningRequest(int page, qreal customDpi, bool* retargeted);
    bool fitBoundingRect(QRectF* bounds);

    bool isPageOnScreen(int page) const;

    int scaleRefreshCount = 0;
    Ui_DocumentWidget* ui;
    // The white picture shown while a page loads, kept between pages.
    PageStub pageStub;
    GraphicsViewPrivate* pageView = nullptr;
    OrderDesk* orderDesk;
    QUrl documentUrl;
    int pagesCount;
    bool orderAllowed;
    bool syncApproved = false;
    Navigator* navigator;
    Scaler* scaler;
    ToolbarsManipulator* toolbarsManipulator;
    ThumbnailModel* thumbnailModel;
    QSet<QModelIndex> visibleThumbnails;
    QTimer* thumbnailTimer;
    // The view stays at the end of the page as the page is laid out (its
    // image arrives after the stub), until the next input or page change.
    bool keepAtPageEnd = false;
    QTimer* scaleTimer;
    QTimer* splitterTimer;
    // A page change is applying its page's fit.
    bool fittingNewPage = false;
    // The page and resolution last asked for by a page or zoom change.
    int askedPage = -1;
    double askedDpi = 0;
    int statisticsPage = -1;
    QPointer<WebApiProtocolReply> pageReply;
    QMenu* scaleMenu = nullptr;
    std::optional<int> requestCounterSnapshot;
    // The tab widget the viewer's web tab sits in, found when the viewer is
    // first shown. Kept as a plain object and cast each time it is used: a
    // tab widget being destroyed is no tab widget any more.
    QPointer<QObject> ownerTabWidget;
    QPointer<WebApiProtocolReply> sessionReply;
    QTimer sessionTimer;
    double sessionPeriod;
    int openedAtPage;
    int openedWithPages;

    // Search and highlight (DocumentWidgetSearch.cpp)
public slots:
    void showSearchPanel();

protected slots:
    void search();
    void cancelSearch();
    void displaySearchResult();
    void navigateThroughSearchResult();
    void requestSearchResultHighlight();
    void displaySearchHighlight();
    void clearSearchHighlight();
    void scaleHighlightItemGroup(double value);

private:
    void initSearch();
    void releaseSearch();
    // The server's reason phrase for a failed request, or the error text.
    static QString failureText(WebApiProtocolReply* reply);
    void dropSearchRequest(QPointer<WebApiProtocolReply>& reply);
    void watchSearchRequest(WebApiProtocolReply* reply, void (DocumentWidget::*handler)());
    void showSearchResult(const SearchResult& result);

    QStandardItemModel* searchModel = nullptr;
    QString searchText;
    QPointer<WebApiProtocolReply> searchReply;
    QPointer<WebApiProtocolReply> highlightReply;

    // Bookmarks (DocumentWidgetBookmarks.cpp)
protected slots:
    void refreshBookmarksControlState();
    void closeSyncDialogForBookmarks();
    void bookmarkChangedForPage(int pageNumber, bool newState);
    void addToBookmarks();
    void removeFromBookmarks();
    void addToBookmarksThumbnails();
    void removeFromBookmarksThumbnails();
    void toggleBookmark();

private:
    void setupBookmarks();
    void releaseBookmarks();
    // Open: the controls act on the page; closed: all of them disabled and
    // the page actions hidden. The toggle shows the mark either way.
    void showBookmarkControls(bool marked, bool open);
    void addToBookmarksByPage(int page);
    void removeFromBookmarksByPage(int page);
    bool synchronizeBookmarkWaiter();

    FavoritesClientAPI* favoritesApi = nullptr;
    // The client may go with its registry at shutdown.
    QPointer<DocumentBookmarks> bookmarks;
    // The wait boxes are children of the viewer, deleted in its destructor
    // before the form.
    QMessageBox* bookmarksWaitBox;

    // Print, copy and context menus
    void setupPrintCopy();
    // The page-set dialog with the title; false when it was cancelled or
    // the viewer went away meanwhile.
    bool askPageSet(const QString& title, QList<int>* pages);
    // A warning box with an Ok button, which may outlive the viewer.
    void warn(const QString& text);

    // Shopping cart
    enum class CartPages { Typed, Current, Selected };
    void setupCart();
    void releaseCart();
    // The client forgets its list, with a new query pending or none.
    void resetShoppingCart(bool pending);
    // Waits while the cart list is loading; false when the user cancelled,
    // another action already waits, or the viewer went away meanwhile.
    bool synchronizeShoppingCartWaiter();
    // The pages of the selected thumbnails, in the selection's order.
    QList<int> getSelectedThumbnailPages() const;
    void changeShoppingCart(CartPages source, bool mark);

    DistancedItemsUrlController* cartController = nullptr;
    QPointer<DistancedItems> cartItems;
    // Pages of changes sent and not confirmed yet; a page may be listed twice.
    QList<int> pendingCartPages;
    QMessageBox* cartWaitBox;
};

#endif
