/*
 * Builds and updates the widgets of a package page from plain inputs, keeping no state of its own
 * beyond constants. buildContainers makes the panel, the scroll area and a contents widget with
 * its form layout; buildRow then adds one fixed 595 by 200 frame per package to that layout and
 * hands back the pointers that the show helpers later take. Row states, progress and icon replies
 * reach the widgets through showRowState, showTransferProgress, showStep and showIcon, while
 * requestNextIcon takes one address at a time from the caller's queue. highlightTick and flashRow
 * wait with events running, so owner can be deleted partway through a call, and each returns early
 * when it is.
 */
#include "widgets/pagerows.h"

#include "stack/barscale.h"
#include "stack/net/transfer.h"
#include "stack/waits.h"

#include <QFormLayout>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

// Outside any namespace, as resource registration needs.
void loadAppManagerImages()
{
    // Pixmap paths beginning with :/ in this file resolve from these resources, and a static
    // library does not register them by itself.
    Q_INIT_RESOURCE(appmanager);
    Q_INIT_RESOURCE(images);
}

namespace {
// An icon is small; a reply larger than this is not one.
const qint64 kMaxIconBytes = 16 * 1024 * 1024;
const char kTitleStyle[] = "QLabel{background:#424642;font-weight:bold;font-size:15px;qproperty-alignment: "
                           "AlignCenter;color:#ffffff;padding-top:30px;padding-bottom:30px;border-radius:0px;}";
const char kBarStyle[] =
        "QProgressBar{border: 1px solid grey;font-weight:bold;color:#424642}QProgressBar::chunk{background:#4cd038}";
const char kScrollStyle[] = "QScrollBar:vertical{border:none;background:white;width:12px;margin:1px 0 1px 0;}"
                            "QScrollBar::handle:vertical{background:rgb(110, 110, 110);min-height:20px;}"
                            "QScrollBar::add-line:vertical{border:none;background:none;height:0px;}"
                            "QScrollBar::sub-line:vertical{border:none;background:none;height:0px;}"
                            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical{background:none;}";

// A 100 by 30 button at x 480, right of the label that spans x 120 to 470. buildRow calls this at
// y 40, 80 and 120, so the three buttons stack with 10 pixels between them.
QPushButton *rowButton(QFrame *frame, int y)
{
    auto *b = new QPushButton(frame);
    b->setGeometry(480, y, 100, 30);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Text, style and enabled state all come from the model's ButtonState, so the button shows exactly
// what the row state holds. The style name becomes a sheet through pagemodel::styleSheet.
void applyButton(QPushButton *b, const pagemodel::ButtonState &state)
{
    b->setText(state.text);
    b->setStyleSheet(pagemodel::styleSheet(state.style));
    b->setEnabled(state.enabled);
}
} // namespace

namespace Ui {

// The contents widget has no parent here and is not the area's widget yet. Until the caller sets
// it as the area's widget, nothing shows it or deletes it. Its 595 by 500 minimum keeps a short
// page as tall as the panel, and setWidgetResizable lets it grow as rows are added.
PageContainers buildContainers(QWidget *page, int scrollHeight)
{
    PageContainers c;
    c.panel = new QFrame(page);
    c.panel->setObjectName(QStringLiteral("panel_apps"));
    c.panel->setGeometry(0, 0, 595, 500);
    c.panel->setMinimumHeight(500);

    c.scrollArea = new QScrollArea(c.panel);
    c.scrollArea->setObjectName(QStringLiteral("scrollArea"));
    c.scrollArea->setGeometry(0, 0, 595, scrollHeight);
    c.scrollArea->setFixedSize(595, scrollHeight);
    c.scrollArea->setFrameShape(QFrame::Panel);
    c.scrollArea->setFrameShadow(QFrame::Sunken);
    c.scrollArea->setLineWidth(0);
    // Always on, so the viewport has the same width whether or not the rows fit.
    c.scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    c.scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    c.scrollArea->setWidgetResizable(true);
    c.scrollArea->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    c.scrollArea->setStyleSheet(QLatin1String(kScrollStyle));

    c.contents = new QWidget();
    c.contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    c.contents->setGeometry(0, 0, 595, 500);
    c.contents->setMinimumSize(595, 500);
    c.contents->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    c.formLayout = new QFormLayout(c.contents);
    c.formLayout->setObjectName(QStringLiteral("formLayout"));
    c.formLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    c.formLayout->setRowWrapPolicy(QFormLayout::WrapLongRows);
    // No spacing and no margins, so the rows sit edge to edge. The only gap is inside each
    // 200-pixel frame, above its separator line.
    c.formLayout->setHorizontalSpacing(0);
    c.formLayout->setVerticalSpacing(0);
    c.formLayout->setContentsMargins(0, 0, 0, 0);
    return c;
}

// The frame goes into the label role of row r, so each package is one widget in the form's first
// column. Inside it, the title spans y 0 to 30, the icon and label y 45 to 145, the bar y 160 to
// 185 and the separator line y 195 to 197, all within the 200-pixel height.
RowWidgets buildRow(QWidget *contents, QFormLayout *layout, int r, const QString &title, const QPixmap &placeholder)
{
    RowWidgets w;
    w.frame = new QFrame(contents);
    w.frame->setFixedSize(595, 200);
    layout->setWidget(r, QFormLayout::LabelRole, w.frame);

    w.title = new QLabel(w.frame);
    w.title->setGeometry(10, 0, 575, 30);
    w.title->setFixedHeight(30);
    w.title->setText(title);
    w.title->setStyleSheet(QLatin1String(kTitleStyle));

    w.icon = new QLabel(w.frame);
    w.icon->setGeometry(10, 45, 100, 100);
    w.icon->setAlignment(Qt::AlignCenter);
    w.icon->setPixmap(placeholder);

    w.label = new QLabel(w.frame);
    w.label->setGeometry(120, 45, 350, 100);
    w.label->setWordWrap(true);

    w.install = rowButton(w.frame, 40);
    w.update = rowButton(w.frame, 80);
    w.remove = rowButton(w.frame, 120);

    w.bar = new QProgressBar(w.frame);
    w.bar->setGeometry(10, 160, 570, 25);
    w.bar->setValue(0);
    w.bar->setAlignment(Qt::AlignCenter);
    w.bar->setStyleSheet(QLatin1String(kBarStyle));
    // Starts hidden at 0. showStep shows it, but showTransferProgress only changes it, so a
    // transfer's progress stays hidden until something shows the bar.
    w.bar->hide();

    auto *line = new QFrame(w.frame);
    line->setGeometry(10, 195, 575, 2);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return w;
}

void showRowState(const pagemodel::RowState &state, QPushButton *install, QPushButton *update, QPushButton *remove,
                  QLabel *label)
{
    applyButton(install, state.install);
    applyButton(update, state.update);
    applyButton(remove, state.remove);
    label->setText(state.label);
}

void showTransferProgress(QProgressBar *bar, qint64 received, qint64 total, const QString &words)
{
    if (!bar)
        return;
    if (total <= 0) {
        // Length unknown: a busy bar.
        bar->setRange(0, 0);
        bar->setFormat(words);
        return;
    }
    // QProgressBar replaces %p% with value over maximum as a percentage. For example, if scale
    // gives value 50 of maximum 100, the text reads the words followed by 50%.
    const bar::Steps steps = bar::scale(received, total);
    bar->setRange(0, steps.maximum);
    bar->setValue(steps.value);
    bar->setFormat(words + QStringLiteral(" %p%"));
}

// Unlike showTransferProgress, this uses format exactly as given, with no %p% added, and it shows
// the bar.
void showStep(QProgressBar *bar, int value, int maximum, const QString &format)
{
    if (!bar)
        return;
    bar->setFormat(format);
    bar->setRange(0, maximum);
    bar->setValue(value);
    bar->show();
}

// A failed reply gets the error picture at 25 by 25 with fast scaling. Good data is scaled to fit
// the 100 by 100 label with its aspect kept, so a 200 by 100 image becomes 100 by 50. Data that is
// not an image leaves the label with an empty pixmap, which replaces the placeholder.
void showIcon(QLabel *label, bool failed, const QByteArray &data)
{
    if (!label)
        return;
    if (failed) {
        label->setPixmap(QPixmap(QStringLiteral(":/icons/images/error_log.png"))
                                 .scaled(25, 25, Qt::KeepAspectRatio, Qt::FastTransformation));
        return;
    }
    const QImage image = QImage::fromData(data);
    label->setPixmap(
            image.isNull() ? QPixmap()
                           : QPixmap::fromImage(image).scaled(100, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void highlightTick(QObject *owner, QTimer *timer, bool &ticking, int &count, const QStringList &names,
                   const QString &highlight, const QList<QFrame *> &frames, const QList<QProgressBar *> &bars)
{
    // count grows by one for each flashed row. With one matching row, ticks 1 to 3 flash and tick
    // 4 stops the timer. With two matching rows, each tick adds 2, so the timer stops on tick 3
    // after four flashes.
    if (count > 2) {
        timer->stop();
        return;
    }
    // flashRow runs events for 600 ms, and during that time the timer can fire and re-enter here;
    // ticking turns those nested ticks away.
    if (ticking)
        return;
    ticking = true;
    // The loop stops at the shortest of the three lists, so a name beyond the rows that were built
    // never flashes.
    for (int r = 0; r < names.size() && r < frames.size() && r < bars.size(); ++r) {
        if (names.at(r) != highlight)
            continue;
        if (!flashRow(owner, frames.at(r), bars.at(r)))
            return; // the members are gone with their owner
        ++count;
    }
    ticking = false;
}

// Each call sends at most one request. To fetch the rest, the caller must call again, and done is
// the only sign that a request has ended. An empty queue returns null, and done is not called.
Transfer *requestNextIcon(QNetworkAccessManager *manager, QList<QUrl> &queue, QObject *owner,
                          const std::function<void(bool failed, const QByteArray &bytes)> &done)
{
    if (queue.isEmpty())
        return nullptr;
    TransferRequest request;
    request.url = queue.takeFirst();
    request.sizeLimit = kMaxIconBytes;
    auto *t = new Transfer(manager, request, owner);
    // done is copied into the lambda, so the caller's function object does not need to outlive
    // this call. With owner as the context, the callback stops once owner is deleted.
    QObject::connect(t, &Transfer::finished, owner, [t, done](const TransferResult &result) {
        // deleteLater, because finished is emitted from inside the transfer.
        t->deleteLater();
        done(!result.ok, result.bytes);
    });
    t->start();
    return t;
}

bool flashRow(QObject *owner, QFrame *frame, QProgressBar *bar)
{
    // msDelay runs events, during which owner can be deleted. The guard lets this function use
    // frame and bar again only while owner still lives.
    const QPointer<QObject> self(owner);
    // The object name gives the #appsframe selector something to match, so the border applies to
    // this frame and not to the widgets inside it.
    frame->setObjectName(QStringLiteral("appsframe"));
    frame->setStyleSheet(QStringLiteral("#appsframe {margin-top:30;margin-bottom:6;margin-left:7;"
                                        "margin-right:7.5;border: 5px solid yellow}"));
    // As built, the bar is at x 10 with width 570. This moves it 5 pixels right and makes it 5
    // narrower, so its right edge stays at 580.
    bar->setGeometry(15, 160, 565, 25);
    waits::msDelay(300);
    if (!self)
        return false;
    // An empty rule removes the border. A flash takes at least 600 ms in all, so three flashes
    // last at least 1.8 s.
    frame->setStyleSheet(QStringLiteral("#appsframe {}"));
    waits::msDelay(300);
    return !self.isNull();
}

} // namespace Ui
