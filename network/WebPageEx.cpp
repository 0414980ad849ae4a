#include "network/WebPageEx.h"

#include "core/Constants.h"
#include "core/LirundaApplication.h"
#include "network/HttpsNetworkRequestManager.h"
#include "network/NetworkAccessManagerProxy.h"

#include <QDesktopServices>
#include <QList>
#include <QMessageBox>
#include <QNetworkRequest>
#include <QPointer>
#include <QWebFrame>
#include <QWebHistory>

#include <algorithm>

namespace {

// The mark of a history entry that shows the answer to a posted form.
const QString formResultMark = QStringLiteral("lirunda-form-result");

} // namespace

WebPageEx::WebPageEx(QNetworkAccessManager* manager, QObject* parent)
    : WebPageProxy(parent)
    , m_proxy(new NetworkAccessManagerProxy(this))
{
    m_proxy->setMainNetworkAccessManager(manager);
    m_proxy->setWebPage(this);
    setNetworkAccessManager(m_proxy);
    connect(this, &QWebPage::loadFinished, this, &WebPageEx::markFormResult);
}

WebPageEx::WebPageEx(QObject* parent)
    : WebPageEx(LirundaApplication::networkAccessManager(), parent)
{
}

WebPageEx::~WebPageEx()
{
    // The proxy stays the page's manager until the web engine has ended the
    // loads still running (taking it away first crashed a tab closed while
    // loading); only the page's own slots are cut off from them now.
    m_proxy->setWebPage(nullptr);
    disconnect(this, &QWebPage::loadFinished, this, &WebPageEx::markFormResult);
}

bool WebPageEx::acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request,
                                        QWebPage::NavigationType type)
{
    const QUrl url = request.url();
    const QString scheme = url.scheme();

    if (scheme == QLatin1String("mailto") || scheme == QLatin1String("ftp")) {
        QDesktopServices::openUrl(url);
        return false;
    }

    if (scheme == defaultSettings::lirundaProtocol && url.path() == defaultSettings::liruProxySettings) {
        emit openProxySettingsDialog();
        return false;
    }

    // The web engine sends a posted form again on Back and Forward without
    // asking; those go through the same question.
    const bool resend = type == QWebPage::NavigationTypeFormResubmitted
        || (type == QWebPage::NavigationTypeBackOrForward && frame == mainFrame() && showsFormResult(url));
    if (resend) {
        // The question waits in a nested event loop, in which the tab (and
        // this page with it) may be closed: then nothing of it is touched.
        const QPointer<WebPageEx> self(this);
        const QPointer<QWebFrame> guardedFrame(frame);
        const bool agreed = askToResend();
        if (!self || (frame && !guardedFrame) || !agreed)
            return false;
    }

    if (!frame) {
        emit openUrlInNewTab(url);
        return false;
    }

    const bool accepted = QWebPage::acceptNavigationRequest(frame, request, type);
    if (accepted && frame == mainFrame()) {
        m_proxy->setIncomingRequest(url);
        setNavigationUrl(url);
    }
    return accepted;
}

bool WebPageEx::askToResend()
{
    QPointer<QMessageBox> box = new QMessageBox(
        QMessageBox::Warning, tr("Resending POST request"),
        tr("In order to display the site, the request along with all the data must be sent once again, which may "
           "lead to some unexpected behaviour of the site e.g. the same action might be performed once again. Do "
           "you want to continue anyway?"),
        QMessageBox::Yes | QMessageBox::No, view());
    const int answer = box->exec();
    // Gone with its parent view when the tab was closed meanwhile.
    if (!box)
        return false;
    delete box.data();
    return answer == QMessageBox::Yes;
}

void WebPageEx::markFormResult(bool ok)
{
    const bool posted = m_proxy->takeNavigationOperation() == QNetworkAccessManager::PostOperation;
    QWebHistoryItem current = history()->currentItem();
    if (ok && posted && current.isValid() && current.url() == navigationUrl())
        current.setUserData(formResultMark);
}

bool WebPageEx::showsFormResult(const QUrl& url) const
{
    const QList<QWebHistoryItem> items = history()->items();
    return std::any_of(items.cbegin(), items.cend(), [&url](const QWebHistoryItem& item) {
        return item.url() == url && item.userData().toString() == formResultMark;
    });
}
