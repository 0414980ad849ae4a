#include "core/TranslationModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

TranslationModel::TranslationModel(QObject* parent)
    : QAbstractTableModel(parent)
{
    m_rows.append(qMakePair(tr("Auto"), QString()));
    for (const QString& code : availableLanguages())
        m_rows.append(qMakePair(QLocale::languageToString(QLocale(code).language()), code));
}

QStringList TranslationModel::availableLanguages()
{
    QStringList codes;
    const QDir directory(QCoreApplication::applicationDirPath());
    const QStringList pattern { QCoreApplication::applicationName() + QStringLiteral("_*.qm") };
    const QFileInfoList files = directory.entryInfoList(pattern, QDir::Files);
    for (const QFileInfo& file : files) {
        const QString code = file.completeBaseName().right(2);
        if (!codes.contains(code))
            codes.append(code);
    }
    if (!codes.contains(QStringLiteral("en")))
        codes.append(QStringLiteral("en"));
    return codes;
}

int TranslationModel::rowCount(const QModelIndex&) const
{
    return m_rows.size();
}

int TranslationModel::columnCount(const QModelIndex&) const
{
    return 2;
}

QVariant TranslationModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= m_rows.size())
        return QVariant();
    const auto& row = m_rows.at(index.row());
    switch (index.column()) {
    case 0:
        return row.first;
    case 1:
        return row.second;
    default:
        return QVariant();
    }
}

int TranslationModel::rowIndex(const QString& code) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).second == code)
            return i;
    }
    return -1;
}
