#ifndef LIRUNDA_SERVICE_PAGEWIDGET_H
#define LIRUNDA_SERVICE_PAGEWIDGET_H

#include <QNetworkRequest>
#include <QUrl>
#include <QWidget>

class QLabel;
class QNetworkReply;
class Ui_PageWidget;

// One document page that a portal page embeds: an animation while it waits,
// then the page as an image of exactly the widget's size, or an icon with a
// tool tip when the service refuses or fails. Its requests go through the
// application's page-widget queue, one at a time.
class PageWidget : public QWidget
{
    Q_OBJECT

public:
    PageWidget(const QUrl& url, QWidget* parent = nullptr);
    ~PageWidget() override;

    QNetworkRequest request();
    // The widget owns the reply from now on.
    void setReply(QNetworkReply* reply);
    // Its request cannot be sent: shows the error as a failed reply would
    // and completes.
    void failRequest(const QString& reason);

signals:
    void completed(QObject* ref);

protected:
    void resizeEvent(QResizeEvent* event) override;

protected slots:
    void prepareRequest();
    void acceptPageImage();

private:
    void releaseReply();
    void showPicture(const QPixmap& picture);
    void showLoadError(QString reason);

    static const int maxReasonPhraseLength = 64;

    Ui_PageWidget* m_form;
    QLabel* m_label;
    QNetworkReply* m_reply = nullptr;
    QNetworkRequest m_request;
    QUrl m_url;
};

#endif
