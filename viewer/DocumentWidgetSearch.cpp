// Text search on the service: the result tree of the side panel's Search
// page, and the places found on the page shown, drawn as yellow rectangles
// that turn and scale with the page.
#include "viewer/DocumentWidget.h"

#include "ui_DocumentWidget.h"

#include "core/SafeRichText.h"
#include "network/HttpAnswer.h"
#include "service/WebApiConstructor.h"
#include "service/WebApiProtocolReply.h"
#include "viewer/GraphicsViewPrivate.h"
#include "viewer/LabelDelegate.h"
#include "viewer/Navigator.h"
#include "viewer/Scaler.h"
#include "viewer/SearchAnswer.h"

#include <QBrush>
#include <QGraphicsItemGroup>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPen>
#include <QScrollBar>
#include <QStandardItemModel>

namespace {

// The page of a result row (page and snippet rows; top rows have none).
const int searchPageRole = Qt::UserRole + 1;
// Longer server texts are cut in the error rows and pictures.
const int maxErrorDetail = 64;

// A reply whose body grows beyond what the answer readers take is stopped:
// its memory stays bounded and its answer counts as unreadable.
const char oversizedProperty[] = "oversizedAnswer";
// A search the user cancelled: its end is no error to show.
const char cancelledProperty[] = "cancelledByUser";

void limitAnswerSize(WebApiProtocolReply* reply)
{
    auto stopWhenTooLarge = [reply](qint64 bytesReceived, qint64) {
        if (bytesReceived > searchAnswer::maxBodyBytes && !reply->properties.contains(oversizedProperty)) {
            reply->properties.insert(oversizedProperty, true);
            reply->abort();
        }
    };
    QObject::connect(reply->signalEmmiter(), &WebApiProtocolReply::downloadProgress, reply, stopWhenTooLarge);
}

QByteArray answerBody(WebApiProtocolReply* reply)
{
    QNetworkReply* network = reply->originalReply();
    if (!network || reply->properties.contains(oversizedProperty))
        return QByteArray();
    return network->read(searchAnswer::maxBodyBytes + 1);
}

} // namespace

// Why a request failed: the server's reason phrase, or the network's own
// error text when no HTTP answer came (or one that was fine).
QString DocumentWidget::failureText(WebApiProtocolReply* reply)
{
    QNetworkReply* network = reply->originalReply();
    const int status = httpAnswer::statusCode(network);
    QString detail = status != 0 && status != 200 ? httpAnswer::reasonPhrase(network) : reply->errorString();
    if (detail.size() > maxErrorDetail) {
        // Never half a surrogate pair.
        const int cut = detail.at(maxErrorDetail - 1).isHighSurrogate() ? maxErrorDetail - 1 : maxErrorDetail;
        detail = detail.left(cut) + QStringLiteral("...");
    }
    return detail;
}

void DocumentWidget::initSearch()
{
    qRegisterMetaType<SearchResult>("SearchResult");
    searchModel = new QStandardItemModel(this);
    connect(ui->pushButtonSearch, &QPushButton::clicked, this, &DocumentWidget::search);
    connect(ui->lineEditSearch, &QLineEdit::returnPressed, this, &DocumentWidget::search);
    connect(ui->pushButtonCancelSearch, &QPushButton::clicked, this, &DocumentWidget::cancelSearch);

    ui->treeViewSearchResult->setModel(searchModel);
    ui->treeViewSearchResult->setItemDelegate(new LabelDelegate(this));
    ui->treeViewSearchResult->horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    ui->treeViewSearchResult->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    connect(ui->treeViewSearchResult->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &DocumentWidget::navigateThroughSearchResult);
}

void DocumentWidget::releaseSearch()
{
    searchModel->disconnect();
    for (WebApiProtocolReply* reply : {searchReply.data(), highlightReply.data()}) {
        if (reply) {
            reply->signalEmmiter()->disconnect(this);
            reply->deleteLater();
        }
    }
}

// A superseded request: the viewer hears nothing more of it.
void DocumentWidget::dropSearchRequest(QPointer<WebApiProtocolReply>& reply)
{
    if (!reply)
        return;
    WebApiProtocolReply* dropped = reply;
    reply = nullptr;
    dropped->signalEmmiter()->disconnect(this);
    abandonReply(dropped);
}

// Its end goes to the handler; a 403 also makes the viewer check its session.
void DocumentWidget::watchSearchRequest(WebApiProtocolReply* reply, void (DocumentWidget::*handler)())
{
    WebApiProtocolReply* emitter = reply->signalEmmiter();
    limitAnswerSize(reply);
    connect(emitter, &WebApiProtocolReply::finished, this, handler);
    connect(emitter, &WebApiProtocolReply::finished, this, &DocumentWidget::checkInboxReplyForPossibleSessionOutbox);
    connect(emitter, qOverload<QNetworkReply::NetworkError>(&WebApiProtocolReply::error), this,
            &DocumentWidget::checkInboxReplyForPossibleSessionOutbox);
}

void DocumentWidget::showSearchPanel()
{
    if (!ui->toolButtonHidePanel->isChecked())
        ui->toolButtonHidePanel->setChecked(true);
    ui->toolBox->setCurrentWidget(ui->pageSearch);
    ui->lineEditSearch->setFocus();
}

void DocumentWidget::search()
{
    searchText = ui->lineEditSearch->text();
    if (searchText.isEmpty())
        return;
    searchModel->clear();
    dropSearchRequest(searchReply);

    searchReply = WebApiConstructor::searchReply(documentUrl, searchText);
    if (!searchReply)
        return;
    ui->pageSearch->setCursor(Qt::WaitCursor);
    ui->lineEditSearch->setEnabled(false);
    ui->pushButtonSearch->setEnabled(false);
    ui->pushButtonCancelSearch->setEnabled(true);

    watchSearchRequest(searchReply, &DocumentWidget::displaySearchResult);
    requestSearchResultHighlight();
}

void DocumentWidget::cancelSearch()
{
    searchModel->clear();
    // A highlight answer still on its way would draw after the search ended.
    dropSearchRequest(highlightReply);
    clearSearchHighlight();
    searchText.clear();
    if (searchReply && searchReply->isRunning()) {
        // Its end reaches displaySearchResult(), which opens the field again.
        searchReply->properties.insert(cancelledProperty, true);
        searchReply->abort();
    } else {
        ui->lineEditSearch->setEnabled(true);
        ui->pushButtonSearch->setEnabled(true);
    }
    ui->pushButtonCancelSearch->setEnabled(false);
}

void DocumentWidget::displaySearchResult()
{
    ui->pageSearch->setCursor(Qt::ArrowCursor);
    if (!searchReply)
        return;

    if (searchReply->properties.contains(cancelledProperty)) {
        // The user's own Cancel: the tree stays as cancelSearch() left it.
    } else if (searchReply->error() != QNetworkReply::NoError && !searchReply->properties.contains(oversizedProperty)) {
        // A message, not markup: the reason phrase is the server's text. The
        // row is cut to the panel's width; its tool tip holds all of it.
        const QString text = tr("Error searching text. Server replied: %1").arg(failureText(searchReply));
        auto* row = new QStandardItem(text);
        row->setData(true, LabelDelegate::plainTextRole);
        row->setToolTip(safeRichText::fromPlainText(text));
        searchModel->appendRow(row);
    } else {
        showSearchResult(parseSearchResultJsonScript(answerBody(searchReply)));
    }

    ui->lineEditSearch->setEnabled(true);
    ui->pushButtonSearch->setEnabled(true);
    ui->pushButtonCancelSearch->setEnabled(false);
    WebApiProtocolReply* done = searchReply;
    searchReply = nullptr;
    done->signalEmmiter()->disconnect(this);
    done->deleteLater();
}

void DocumentWidget::showSearchResult(const SearchResult& result)
{
    if (result.isEmpty()) {
        searchModel->appendRow(new QStandardItem(tr("Nothing found")));
        return;
    }
    auto* top = new QStandardItem(tr("Search result"));
    const QIcon pageIcon(QStringLiteral(":/DocumentWidget/SearchResultPage.png"));
    for (auto found = result.cbegin(); found != result.cend(); ++found) {
        const int page = int(found.key());
        auto* pageRow = new QStandardItem(pageIcon, QString::number(found.key()));
        pageRow->setData(page, searchPageRole);
        for (const QString& snippet : found.value()) {
            auto* snippetRow = new QStandardItem(snippet);
            snippetRow->setData(page, searchPageRole);
            pageRow->appendRow(snippetRow);
        }
        top->appendRow(pageRow);
    }
    searchModel->appendRow(top);
    ui->treeViewSearchResult->expandAll();
}

void DocumentWidget::navigateThroughSearchResult()
{
    const QVariant page = ui->treeViewSearchResult->selectionModel()->currentIndex().data(searchPageRole);
    if (page.isValid())
        navigator->setCurrent(page.toInt());
}

void DocumentWidget::requestSearchResultHighlight()
{
    clearSearchHighlight();
    if (searchText.isEmpty())
        return;
    dropSearchRequest(highlightReply);

    highlightReply = WebApiConstructor::rectanglesReply(documentUrl, navigator->current(), searchText);
    if (!highlightReply)
        return;
    watchSearchRequest(highlightReply, &DocumentWidget::displaySearchHighlight);
}

void DocumentWidget::displaySearchHighlight()
{
    if (!highlightReply)
        return;
    if (highlightReply->error() == QNetworkReply::NoError) {
        clearSearchHighlight();
        const QList<QRectF> rectangles = parseRectanglesResultJsonScript(answerBody(highlightReply));
        // The page is asked for and drawn at the screen resolution the
        // viewer uses everywhere; the rectangles are placed at the same one.
        const double f = screenDpi() / 72.0;
        QColor yellow(QStringLiteral("yellow"));
        yellow.setAlpha(127);
        const QBrush brush(yellow);
        for (const QRectF& points : rectangles) {
            const QRectF sceneRect(QPointF(points.left() * f, points.top() * f),
                                   QPointF((points.left() + points.width()) * f, (points.top() + points.height()) * f));
            QGraphicsRectItem* item = pageView->scene->addRect(sceneRect, QPen(Qt::NoPen), brush);
            // Keeps the item where it is in the scene: the group's own
            // transform is the identity while it holds none.
            pageView->highlightGroup->addToGroup(item);
        }
        if (pageView->highlightGroup->isVisible())
            scaleHighlightItemGroup(scaler->current());
    }
    WebApiProtocolReply* done = highlightReply;
    highlightReply = nullptr;
    done->signalEmmiter()->disconnect(this);
    done->deleteLater();
}

void DocumentWidget::clearSearchHighlight()
{
    QGraphicsItemGroup* group = pageView->highlightGroup;
    while (!group->childItems().isEmpty())
        delete group->childItems().first();
    group->resetTransform();
    group->setScale(1.0);
}

void DocumentWidget::scaleHighlightItemGroup(double value)
{
    pageView->highlightGroup->setTransform(pageView->pageGroup->sceneTransform());
    pageView->highlightGroup->setScale(value);
}
