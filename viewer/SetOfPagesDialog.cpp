#include "viewer/SetOfPagesDialog.h"

#include "ui_SetOfPagesDialog.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegExpValidator>

namespace {

// While typing: items ended by commas, each a number or a range, numbers of
// one to four digits not starting with 0 (an unfinished entry is a prefix).
const QString pagesPattern = QStringLiteral(R"(((((?![0])\d{1,4}\-(?![0])\d{1,4}\,)|((?![0])\d{1,4}\,))+))");

uint pageNumber(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

SetOfPagesDialog::SetOfPagesDialog(int firstPage, int lastPage, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_SetOfPagesDialogClass)
    , firstPage(firstPage)
    , lastPage(lastPage)
{
    ui->setupUi(this);
    ui->m_editPages->setValidator(new QRegExpValidator(QRegExp(pagesPattern, Qt::CaseSensitive), this));
    validateInput();
}

SetOfPagesDialog::~SetOfPagesDialog()
{
    delete ui;
}

void SetOfPagesDialog::validateInput()
{
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!ui->m_editPages->text().isEmpty());
}

void SetOfPagesDialog::accept()
{
    selectedPages.clear();
    const QStringList parts = ui->m_editPages->text().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const int dash = part.indexOf(QLatin1Char('-'));
        uint from = pageNumber(dash < 0 ? part : part.left(dash));
        uint to = pageNumber(dash < 0 ? part : part.mid(dash + 1));
        const bool reversed = to < from;
        if (reversed)
            std::swap(from, to);
        if (qint64(from) < firstPage || qint64(to) > lastPage) {
            showRangeMessage();
            return;
        }
        if (reversed) {
            for (qint64 page = to; page >= qint64(from); --page)
                selectedPages.append(int(page));
        } else {
            for (qint64 page = from; page <= qint64(to); ++page)
                selectedPages.append(int(page));
        }
    }
    QDialog::accept();
}

void SetOfPagesDialog::showRangeMessage()
{
    // The viewer that opened us may go while the message is open (its tab
    // reloads): the box is guarded, and deleted only if still there.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Critical, QString(),
                                                tr("You should choose pages in range %1-%2.").arg(firstPage).arg(lastPage),
                                                QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->exec();
    delete box.data();
}
