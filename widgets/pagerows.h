#pragma once
// The pieces of a package page that its windows share: the containers, one
// row frame per package with its buttons and bar, the row state on the
// buttons, the bar's texts, the icons, and the highlight of a named row.
#include "stack/packages/pagemodel.h"

#include <QList>
#include <QString>

#include <functional>

class QByteArray;
class QFormLayout;
class QNetworkAccessManager;
class QUrl;
class Transfer;
class QObject;
class QTimer;
class QFrame;
class QLabel;
class QPixmap;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QWidget;

// Registers the images of the package pages (they live in a static library).
void loadAppManagerImages();

namespace Ui {
// The page's panel, its scroll area of this height and the area's contents
// with the form layout the rows go into (the contents not yet set as the
// area's widget).
struct PageContainers
{
    QFrame *panel = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *contents = nullptr;
    QFormLayout *formLayout = nullptr;
};
PageContainers buildContainers(QWidget *page, int scrollHeight);

// One row: its frame, put into row r of layout, and the widgets in it.
struct RowWidgets
{
    QFrame *frame = nullptr;
    QLabel *title = nullptr;
    QLabel *icon = nullptr;
    QLabel *label = nullptr; // the version label
    QPushButton *install = nullptr;
    QPushButton *update = nullptr;
    QPushButton *remove = nullptr;
    QProgressBar *bar = nullptr;
};
RowWidgets buildRow(QWidget *contents, QFormLayout *layout, int r, const QString &title, const QPixmap &placeholder);
// Shows a row state on a row's buttons and version label.
void showRowState(const pagemodel::RowState &state, QPushButton *install, QPushButton *update, QPushButton *remove,
                  QLabel *label);

// A transfer's progress on a row's bar: words, then the percentage once the
// total is known; a busy bar while it is not.
void showTransferProgress(QProgressBar *bar, qint64 received, qint64 total, const QString &words);
// A step's progress on a row's bar, which is shown.
void showStep(QProgressBar *bar, int value, int maximum, const QString &format);
// An icon reply on its label: the error picture when failed, else the data
// as a picture (nothing when it is not one).
void showIcon(QLabel *label, bool failed, const QByteArray &data);
// One tick of the highlight timer: past three flashes the timer stops; else,
// unless a tick is still flashing (ticking), every row whose name is
// highlight flashes once, each flash counted in count. owner may be deleted
// during the tick.
void highlightTick(QObject *owner, QTimer *timer, bool &ticking, int &count, const QStringList &names,
                   const QString &highlight, const QList<QFrame *> &frames, const QList<QProgressBar *> &bars);
// Sends the first address of queue (taken out) as an icon request, if one is
// left; done gets whether it failed and the bytes that came.
Transfer *requestNextIcon(QNetworkAccessManager *manager, QList<QUrl> &queue, QObject *owner,
                          const std::function<void(bool failed, const QByteArray &bytes)> &done);
// One yellow flash of a row (300 ms on, 300 ms off; events run meanwhile).
// False when owner was deleted during it.
bool flashRow(QObject *owner, QFrame *frame, QProgressBar *bar);
} // namespace Ui
