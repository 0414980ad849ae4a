#include "viewer/Scaler.h"

#include <QAction>
#include <QActionGroup>
#include <QSignalMapper>
#include <QStringListModel>
#include <QtMath>

#include <algorithm>

Scaler::Scaler(QObject* parent)
    : QObject(parent)
    , m_baseScalesModel(new QStringListModel(this))
    , steps { 0.5, 0.75, 1, 1.25, 1.5, 2, 2.5, 3 }
    , stepMapper(new QSignalMapper(this))
    , baseScalesGroup(new QActionGroup(this))
    , scaleStatesGroup(new QActionGroup(this))
    , freeScaleAction(new QAction(this))
{
    QStringList texts;
    for (int i = 0; i < steps.size(); ++i) {
        const QString text = scaleText(steps.at(i));
        auto* action = new QAction(text, baseScalesGroup);
        stepMapper->setMapping(action, i);
        connect(action, &QAction::triggered, stepMapper, qOverload<>(&QSignalMapper::map));
        texts << text;
    }
    m_baseScalesModel->setStringList(texts);

    freeScaleAction->setCheckable(true);
    scaleStatesGroup->addAction(freeScaleAction);

    setBaseScalesActionsEnabled(false);
    connect(stepMapper, &QSignalMapper::mappedInt, this, &Scaler::activateBaseScale);
}

QString Scaler::scaleText(double scale)
{
    return QStringLiteral("%1%").arg(scale * 100);
}

void Scaler::beginNotifyScaleCorrection()
{
    ++correctionCount;
}

void Scaler::endNotifyScaleCorrection()
{
    correctionCount = 0;
}

void Scaler::setValue(qreal newValue)
{
    setValue(newValue, false);
}

void Scaler::setValue(qreal newValue, bool fixed)
{
    // Not a number is no zoom at all.
    if (qIsNaN(newValue))
        return;

    freeScaleAction->setChecked(!fixed);
    if (freeScaleAction->isChecked())
        freeScaleAction->activate(QAction::Trigger);

    const double bounded = std::min(std::max(newValue, minScale), maxScale);
    // Four decimals, rounded down; the tolerance keeps 1.15 (1.1499999...
    // in binary) at 1.15 rather than 1.1499.
    const double value = std::floor(bounded * 10000 + 1e-6) / 10000;

    if (value != currentScale) {
        currentScale = value;
        emit increaseEnabledChanged(currentScale < steps.last());
        emit decreaseEnabledChanged(currentScale > steps.first());
        emit scaleChanged(currentScale);
    }
    if (correctionCount > 0) {
        --correctionCount;
        emit scaleChanged(currentScale);
    }
    emit scaleChanged(scaleText(currentScale));
}

void Scaler::activateBaseScale(int index)
{
    setValue(steps.value(index), false);
}

void Scaler::setBaseScalesActionsEnabled(bool flag)
{
    const QList<QAction*> actions = baseScalesGroup->actions();
    for (QAction* action : actions)
        action->setEnabled(flag);
}

void Scaler::increase()
{
    freeScaleAction->setChecked(true);

    int above = 0;
    while (above < steps.size() && steps.at(above) <= currentScale)
        ++above;
    if (above == steps.size())
        return;
    if (above == 0) {
        setValue(steps.first(), false);
        return;
    }
    const double previous = steps.at(above - 1);
    const double next = steps.at(above);
    const double middle = (previous + next) / 2;
    setValue(middle <= currentScale ? next : middle, false);
}

void Scaler::decrease()
{
    freeScaleAction->setChecked(true);

    int atOrAbove = 0;
    while (atOrAbove < steps.size() && steps.at(atOrAbove) < currentScale)
        ++atOrAbove;
    if (atOrAbove == steps.size()) {
        setValue(steps.last(), false);
        return;
    }
    if (atOrAbove == 0)
        return;
    const double previous = steps.at(atOrAbove - 1);
    const double next = steps.at(atOrAbove);
    const double middle = (previous + next) / 2;
    setValue(currentScale <= middle ? previous : middle, false);
}
