#include "mainwindow/endpolicy.h"

#include "mainwindow/zelvo.h"
#include "stack/programend.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

namespace endpolicy {

void setUp()
{
    QGuiApplication::setQuitOnLastWindowClosed(false);
    programend::setWindowsEnd(&closeWindows);
}

void closeWindows()
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : tops) {
        if (auto *box = qobject_cast<QDialog *>(w)) {
            // Its event loop is told to end; the process ends before it
            // returns, so no code acts on an answer nobody gave.
            box->reject();
            box->setParent(nullptr, box->windowFlags());
        } else {
            windows << w;
        }
    }
    delete Zelvo::current();
    // A window may take others with it.
    for (const QPointer<QWidget> &w : qAsConst(windows))
        delete w.data();
}

} // namespace endpolicy
