/*
 * Swaps a form's tool button for a look-alike inside a fixed-size container; the original stays
 * alive, out of sight, until the container is destroyed.
 */
#include "operations/FrameEraserWidget.h"

#include <QLayout>
#include <QResizeEvent>
#include <QToolButton>

FrameEraserWidget::FrameEraserWidget(QToolButton* button, QLayout* layout, int borderWidth)
    : QWidget(nullptr)
    , replaced(button)
    , replacement(nullptr)
{
    QWidget* formerParent = button ? button->parentWidget() : nullptr;
    if (button)
        button->setParent(nullptr);

    replacement = new QToolButton(this);
    if (button)
        replacement->setIcon(button->icon());
    replacement->setFocusPolicy(Qt::NoFocus);
    // arg() fills both %1 marks: a borderWidth of 2 gives a 2px border, white at rest and gray
    // while pressed.
    replacement->setStyleSheet(QStringLiteral(" QToolButton { background-color: white; border: %1px solid white; } \n"
                                              " QToolButton:pressed { background-color: gray; border: %1px solid gray; } ")
                                   .arg(borderWidth));

    setParent(formerParent);
    if (layout) {
        layout->removeWidget(button);
        layout->addWidget(this);
    }
    setFixedSize(26, 28);
}

FrameEraserWidget::~FrameEraserWidget()
{
    // The constructor left the button without a parent, so no parent deletes it.
    delete replaced;
}

QWidget* FrameEraserWidget::replacing()
{
    return replacement;
}

void FrameEraserWidget::resizeEvent(QResizeEvent* event)
{
    // With margin 0 the 26 by 28 container gives the button 26 by 26, leaving two pixels free
    // below.
    replacement->setGeometry(margin, margin, width() - 2 * margin, height() - 2 * margin - 2);
    QWidget::resizeEvent(event);
}
