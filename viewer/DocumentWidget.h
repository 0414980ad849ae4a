#ifndef LIRUNDA_VIEWER_DOCUMENTWIDGET_H
#define LIRUNDA_VIEWER_DOCUMENTWIDGET_H

#include "core/MemoryUser.h"

#include <QUrl>
#include <QWidget>

class OrderDesk;

// The document viewer that a portal page shows in place of a document
// object. So far it keeps what it was opened with, announces the user's
// viewer preferences and takes part in memory release; pages, thumbnails,
// search, bookmarks, cart and the session check are still to come.
class DocumentWidget : public QWidget, public MemoryUser
{
    Q_OBJECT

public:
    DocumentWidget(OrderDesk* desk, const QUrl& url, double sessionStatusQueryPeriodInMinutes, int pageNumber,
                   int pagesCount, bool printAllowed, bool copyAllowed, bool orderAllowed, QWidget* parent = nullptr);
    ~DocumentWidget() override;

    QUrl url() const { return m_documentUrl; }
    OrderDesk* orderDesk() const { return m_orderDesk; }
    // Milliseconds between session checks; none for 0 or less.
    double sessionPeriod() const { return m_sessionPeriod; }
    int firstPage() const { return m_firstPage; }
    int pagesCount() const { return m_pagesCount; }
    bool isPrintAllowed() const { return m_printAllowed; }
    bool isCopyAllowed() const { return m_copyAllowed; }
    bool isOrderAllowed() const { return m_orderAllowed; }

    // 1 while the viewer's tab is the current tab, so it is asked first.
    int memoryUserPriority() override;
    unsigned int freeMemoryAsPossible(unsigned int required) override;

signals:
    // They move the page view's state machine (GraphicsViewPrivate).
    void queryNewPage();
    void reloadCurrentPage();
    void viewPage();
    void rotatedLeft();
    void rotatedRight();
    void restrictedPage();
    void errorPage();
    void closeDocument();

    void showLeftSidePanel(bool flag);
    void toolBoxIndexChanged(int itemNumber);
    void invertColor(bool flag);
    void scaleButtonPushed(int buttonType);

private:
    OrderDesk* m_orderDesk;
    QUrl m_documentUrl;
    int m_firstPage;
    int m_pagesCount;
    bool m_printAllowed;
    bool m_copyAllowed;
    bool m_orderAllowed;
    double m_sessionPeriod;
};

#endif
