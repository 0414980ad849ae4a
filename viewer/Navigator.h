#ifndef LIRUNDA_VIEWER_NAVIGATOR_H
#define LIRUNDA_VIEWER_NAVIGATOR_H

#include <QObject>
#include <QString>

// The page the viewer shows and the range of valid page numbers. Every move
// is clamped into the range; the boundary signals tell the form when the
// first or the last page is reached or left, so that the navigation actions
// can follow.
class Navigator : public QObject
{
    Q_OBJECT

public:
    // The current page is taken as given; the first move clamps it.
    Navigator(QObject* parent, int current, int max);

    int current() const { return currentPage; }
    bool isFirst() const { return currentPage == minPage; }
    bool isLast() const { return currentPage == maxPage; }

    // Announces the whole state once, as if every page had been left and the
    // current one entered: the form starts with the actions that fit it.
    void emitFirstAccess();

public slots:
    void setCurrent(int current);
    // Unsigned decimal text; anything else changes nothing.
    void setCurrent(QString current);
    void moveFirst();
    void movePrev();
    void moveNext();
    void moveLast();
    // A new last page; the current page stays where it is until it moves.
    void setMax(int max);
    // No document: every number -1, the page field emptied.
    void reset();

signals:
    void changed();
    void changed(int current);
    void changed(QString current);
    void leftUnchanged(QString current);
    void isFirstChanged(bool isfirst);
    void isLastChanged(bool islast);
    void maxChanged(QString max);
    void maxChanged(int max);

private:
    int clamped(int value) const;
    // isFirstChanged/isLastChanged(state) for whichever ends the current page is.
    void emitBoundaries(bool state);
    void emitChanged();

    int maxPage;
    int minPage = 1;
    int currentPage;
};

#endif
