#include "viewer/Navigator.h"

#include <QtGlobal>

#include <climits>

Navigator::Navigator(QObject* parent, int current, int max)
    : QObject(parent)
    , maxPage(max)
    , currentPage(current)
{
}

int Navigator::clamped(int value) const
{
    // A range whose end lies below its start yields its start.
    return qMax(qMin(value, maxPage), minPage);
}

void Navigator::emitBoundaries(bool state)
{
    if (isFirst())
        emit isFirstChanged(state);
    if (isLast())
        emit isLastChanged(state);
}

void Navigator::emitChanged()
{
    emit changed();
    emit changed(currentPage);
    emit changed(QString::number(currentPage));
}

void Navigator::setCurrent(int value)
{
    const int page = clamped(value);
    if (page == currentPage) {
        emit leftUnchanged(QString::number(currentPage));
        return;
    }
    if (currentPage > 0)
        emitBoundaries(false);
    currentPage = page;
    emitBoundaries(true);
    emitChanged();
}

void Navigator::setCurrent(QString text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    if (!ok)
        return;
    // A number beyond int still means "past the last page".
    setCurrent(int(qMin(value, uint(INT_MAX))));
}

void Navigator::moveFirst()
{
    setCurrent(minPage);
}

void Navigator::movePrev()
{
    setCurrent(currentPage > INT_MIN ? currentPage - 1 : currentPage);
}

void Navigator::moveNext()
{
    setCurrent(currentPage < INT_MAX ? currentPage + 1 : currentPage);
}

void Navigator::moveLast()
{
    setCurrent(maxPage);
}

void Navigator::setMax(int max)
{
    if (max == maxPage)
        return;
    minPage = 1;
    maxPage = max;
    emit maxChanged(QString::number(max));
    emit isLastChanged(isLast());
}

void Navigator::emitFirstAccess()
{
    const int saved = currentPage;
    currentPage = minPage;
    emitBoundaries(false);

    currentPage = clamped(saved);
    emitBoundaries(true);

    emit maxChanged(QString::number(maxPage));
    emit isLastChanged(isLast());
    emitChanged();
}

void Navigator::reset()
{
    maxPage = -1;
    minPage = -1;
    currentPage = -1;
    emit changed(QString());
}
