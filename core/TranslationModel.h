#ifndef LIRUNDA_CORE_TRANSLATIONMODEL_H
#define LIRUNDA_CORE_TRANSLATIONMODEL_H

#include <QAbstractTableModel>
#include <QList>
#include <QPair>
#include <QStringList>

// The interface languages on offer: "Auto" (the system's language) and one
// row per translation file next to the executable, plus English.
class TranslationModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TranslationModel(QObject* parent = nullptr);

    static QStringList availableLanguages();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    int rowIndex(const QString& code) const;

private:
    QList<QPair<QString, QString>> m_rows;
};

#endif
