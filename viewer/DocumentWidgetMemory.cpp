// Memory release: the viewer gives back the thumbnails its strip has
// cached, farthest from what the user sees first, never the current page's.
#include "viewer/DocumentWidget.h"

#include "viewer/Navigator.h"
#include "viewer/ThumbnailModel.h"

#include <QDebug>
#include <QThread>

int DocumentWidget::memoryUserPriority()
{
    return isFocusedTab() ? 1 : 2;
}

bool DocumentWidget::isPageOnScreen(int page) const
{
    for (const QModelIndex& index : visibleThumbnails) {
        if (index.row() + 1 == page)
            return true;
    }
    return false;
}

unsigned int DocumentWidget::freeMemoryAsPossible(unsigned int required)
{
    // The strip's pixmaps belong to the GUI thread; the memory manager
    // brings its requests there.
    if (QThread::currentThread() != thread())
        return 0;

    unsigned int freed = 0;
    const int current = navigator->current();
    const auto clean = [&](int page) {
        freed += unsigned(qMax(0, thumbnailModel->cleanPageCache(page)));
        return freed >= required;
    };
    const auto release = [&]() {
        for (int page = 1; page < current; ++page) {
            if (!isPageOnScreen(page) && clean(page))
                return;
        }
        if (freed >= required)
            return;
        for (int page = pagesCount; page > current; --page) {
            if (!isPageOnScreen(page) && clean(page))
                return;
        }
        // A background tab gives back what it shows as well.
        if (freed >= required || isFocusedTab())
            return;
        for (int page = pagesCount; page > current; --page) {
            if (clean(page))
                return;
        }
    };
    release();

    qDebug().noquote() << QStringLiteral("Requested resources collector. Required %1 bytes. Freed: %2")
                              .arg(required)
                              .arg(freed);
    return freed;
}
