#ifndef LIRUNDA_SHELL_TABBAREX_H
#define LIRUNDA_SHELL_TABBAREX_H

#include <QTabBar>

// The tab bar of the web tabs: every tab has the same width, and a middle
// click on a tab asks to close it.
class TabBarEx : public QTabBar
{
    Q_OBJECT

public:
    static constexpr int tabWidth = 160;
    static constexpr int minimumTabHeight = 25;

    explicit TabBarEx(QWidget* parent = nullptr);

    QSize tabSizeHint(int index) const override;

signals:
    void closeTab(int i);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private slots:
    void validateTabSizes();
};

#endif
