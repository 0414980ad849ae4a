#ifndef LIRUNDA_SHELL_UPDATERWIDGET_H
#define LIRUNDA_SHELL_UPDATERWIDGET_H

#include <QDialog>
#include <QString>
#include <QUrl>

namespace Ui {
class UpdaterWidget;
}

// One update check: fetches the update information (INI text with
// "LatestVersion/Version" and "LatestVersion/Url") from the service and,
// when a newer version than this client's exists, announces it with a link
// to download it. When the user asked, it also says that there is none or
// that the check failed. The dialog stays hidden until it has something to
// show: notifyAboutNewUpdate() says so.
class UpdaterWidget : public QDialog
{
    Q_OBJECT

public:
    // Update information is a few lines; a larger answer is not one.
    static constexpr qint64 maxAnswerBytes = 64 * 1024;

    explicit UpdaterWidget(QWidget* parent = nullptr);
    ~UpdaterWidget() override;

    // Whether version ("major.minor.patch") is newer than this client's.
    static bool isNewer(const QString& version);

public slots:
    void checkLatestVersion(bool isInteractive);
    void checkLatestVersion();

signals:
    void notifyAboutNewUpdate();

private slots:
    void parseIncomingVersionData();

private:
    void showCaption(const QString& text);

    Ui::UpdaterWidget* ui;
    QString latestVersion;
    QUrl downloadUrl;
    bool interactive = false;
};

#endif
