#ifndef LIRUNDA_SHELL_TABWIDGETEX_H
#define LIRUNDA_SHELL_TABWIDGETEX_H

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QTabWidget>

namespace Ui {
class TabWidgetEx;
}

// The main window's tabs. Each web tab gets its page title as caption and
// tool tip and an animated icon while it loads; tabs close by their button,
// a middle click or their page's request, but the last tab always stays.
class TabWidgetEx : public QTabWidget
{
    Q_OBJECT

public:
    // A tab shows this much of its caption at the most (far more than its
    // width holds): the tab bar measures every caption whenever it lays its
    // tabs out, and an address can be thousands of characters long.
    static constexpr int maxCaptionLength = 200;

    explicit TabWidgetEx(QWidget* parent = nullptr);

    // The caption as a tab shows it.
    static QString tabCaption(const QString& caption);
    ~TabWidgetEx() override;

    // The first web tab that shows the address (or, while its first load
    // has not arrived, was asked to load it); -1 when none does.
    int indexOfBrowserWidgetWithUrl(const QUrl& url) const;

public slots:
    void handleRemoveTab(int i);
    // The slots below act on the tab that sent the signal.
    void handleTabCloseRequest();
    void handleChangeTabCaption(const QString& caption);
    void showMovieFrame();
    void setWebTabIcon();

signals:
    void changeWindowTitle(QString title);
    void openNewTabClicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    // The index of the tab whose widget sent the signal, -1 for none.
    int senderIndex() const;

    Ui::TabWidgetEx* ui;
    QPixmap webTabIcon;
    QList<QIcon> progressIcons;
};

#endif
