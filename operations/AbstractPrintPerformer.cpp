#include "operations/AbstractPrintPerformer.h"

#include <QPointer>

AbstractPrintPerformer::AbstractPrintPerformer(QObject* parent)
    : QObject(parent)
{
}

void AbstractPrintPerformer::deleteWhenGone(QObject* job)
{
    const QPointer<AbstractPrintPerformer> self(this);
    // No context object: it runs where the job is deleted.
    connect(job, &QObject::destroyed, [self] {
        if (self)
            self->deleteLater();
    });
}
