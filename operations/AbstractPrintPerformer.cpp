#include "operations/AbstractPrintPerformer.h"

AbstractPrintPerformer::AbstractPrintPerformer(QObject* parent)
    : QObject(parent)
{
}
