#include "service/PageWidgetManager.h"

#include "core/LirundaApplication.h"
#include "network/HttpsNetworkRequestManager.h"
#include "service/PageWidget.h"

#include <QNetworkReply>
#include <QTimer>

PageWidgetManager::PageWidgetManager(QObject* parent)
    : QObject(parent)
{
}

PageWidgetManager::~PageWidgetManager()
{
    m_queue.clear();
}

void PageWidgetManager::addPageWidget(QObject* w)
{
    if (!w)
        return;
    // A widget asks again on every resize. While an entry of it still waits,
    // that entry stands for the new size too (the request is read when it
    // goes out); only a widget whose request is already travelling is queued
    // once more. So a widget has at most two entries, and each of its
    // completions releases one.
    const int waiting = m_queue.indexOf(w, m_busy ? 1 : 0);
    if (waiting < 0)
        m_queue.append(w);
    connect(w, SIGNAL(destroyed(QObject*)), this, SLOT(removePageWidget(QObject*)), Qt::UniqueConnection);
    connect(w, SIGNAL(completed(QObject*)), this, SLOT(removePageWidget(QObject*)), Qt::UniqueConnection);
    if (!m_busy)
        scheduleRequest();
}

void PageWidgetManager::removePageWidget(QObject* obj)
{
    if (m_queue.isEmpty())
        return;
    if (m_queue.first() == obj) {
        m_queue.removeFirst();
        m_busy = false;
        scheduleRequest();
    } else {
        m_queue.removeOne(obj);
    }

    // A destroyed widget must leave no entry behind: the queue would later
    // take a dangling pointer for its head.
    static const int destroyedSignal = QObject::staticMetaObject.indexOfSignal("destroyed(QObject*)");
    if (sender() == obj && senderSignalIndex() == destroyedSignal)
        m_queue.removeAll(obj);

    if (!m_queue.contains(obj))
        disconnect(obj, nullptr, this, nullptr);
}

void PageWidgetManager::sendRequest()
{
    if (m_busy || m_queue.isEmpty())
        return;
    // A head that cannot be sent is let go at once: the queue behind it
    // would otherwise wait for it for ever.
    auto* widget = qobject_cast<PageWidget*>(m_queue.first());
    if (!widget) {
        QObject* head = m_queue.takeFirst();
        if (!m_queue.contains(head))
            disconnect(head, nullptr, this, nullptr);
        scheduleRequest();
        return;
    }
    HttpsNetworkRequestManager* manager = LirundaApplication::networkAccessManager();
    if (!manager) {
        // Its completion releases the entry and moves the queue on.
        widget->failRequest(QStringLiteral("Application error : Undefined NAM"));
        return;
    }
    widget->setReply(manager->get(widget->request()));
    m_busy = true;
}

void PageWidgetManager::scheduleRequest()
{
    QTimer::singleShot(0, this, SLOT(sendRequest()));
}
