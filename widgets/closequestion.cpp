#include "widgets/closequestion.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

bool confirmCloseDuringDownload(QWidget *parent, const QString &text)
{
    const QString title = QCoreApplication::translate(parent->metaObject()->className(), "Downloading is in progress.");
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}
