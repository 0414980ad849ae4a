#ifndef LIRUNDA_CORE_MYSTYLE_H
#define LIRUNDA_CORE_MYSTYLE_H

#include <QPixmap>
#include <QProxyStyle>

// The platform's own look, with 16-pixel small icons and our own tab close
// buttons.
class MyStyle : public QProxyStyle
{
    Q_OBJECT

public:
    MyStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

private:
    // Read when first drawn: reading an image makes Qt load every image
    // plug-in, which the start need not wait for here.
    const QPixmap& closeNormal() const;
    const QPixmap& closeActive() const;

    mutable QPixmap m_closeNormal;
    mutable QPixmap m_closeActive;
};

#endif
