#ifndef LIRUNDA_VIEWER_SCALER_H
#define LIRUNDA_VIEWER_SCALER_H

#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QActionGroup;
class QSignalMapper;
class QStringListModel;

// The viewer's zoom factor (1.0 is 100 %) and the rules by which it moves:
// eight fixed steps offered as actions and as the zoom box's list, zoom in and
// out by half steps, free values typed by the user or computed by a fit mode,
// and an exclusive group in which the viewer's fit modes and the free zoom
// take turns.
class Scaler : public QObject
{
    Q_OBJECT

public:
    // The largest zoom accepted from anywhere (3,200 %).
    static constexpr double maxScale = 32.0;
    static constexpr double minScale = 0.0001;

    explicit Scaler(QObject* parent);

    qreal current() const { return currentScale; }
    QActionGroup* baseScalesActions() const { return baseScalesGroup; }
    // The viewer adds its fit actions here; the free zoom is already in it.
    QActionGroup* scaleStatesActions() const { return scaleStatesGroup; }
    QStringListModel* baseScalesModel() const { return m_baseScalesModel; }

    // Between the two calls every setValue() reports its value, changed or
    // not, once per pending correction.
    void beginNotifyScaleCorrection();
    void endNotifyScaleCorrection();

    // The text a zoom factor is shown with, such as "125%".
    static QString scaleText(double scale);

public slots:
    // fixed: the value comes from a fit mode, so the free zoom is not checked.
    void setValue(qreal newValue, bool fixed);
    void setValue(qreal newValue);
    void activateBaseScale(int index);
    void setBaseScalesActionsEnabled(bool flag);
    void increase();
    void decrease();

signals:
    void scaleChanged(qreal currentValue);
    void scaleChanged(QString currentValue);
    void increaseEnabledChanged(bool enabled);
    void decreaseEnabledChanged(bool enabled);

private:
    int correctionCount = 0;
    double currentScale = -1;
    QStringListModel* m_baseScalesModel;
    const QList<double> steps;
    QSignalMapper* stepMapper;
    QActionGroup* baseScalesGroup;
    QActionGroup* scaleStatesGroup;
    QAction* freeScaleAction;
};

#endif
