/*
 * Runs the update check. execute_v2 sends one request for the check URL through a Transfer, with
 * no redirects followed and the reply capped at 1 MiB. downloadFinished_v2 sorts the result into a
 * transport failure, a 200 whose body goes to checkUpdateResponse, or a logged connection status.
 * checkUpdateResponse shows either the update button or the version button, sets the outcome flags
 * and opens the update window. Each finished transfer leaves currentDownloads and is deleted
 * later, and the manager deletes itself once none remain. downloadFinished and checkUpdateText
 * keep the plain-text form's state in awaitingVersion and awaitingChanges.
 */
#include "selfupdate/downloadmanager.h"

#include "platform/platform.h"
#include "selfupdate/zelvoupdate.h"
#include "stack/programend.h"
#include "stack/globals.h"
#include "stack/log.h"
#include "stack/settings.h"
#include "stack/net/transfer.h"
#include "stack/net/updatecheck.h"
#include "stack/version.h"
#include "stack/waits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTextStream>

namespace {
// Shared by every manager through the static setMainUI and showUpdateButton; the QPointers read
// null once a button is destroyed, so a gone button is skipped.
DownloadManager::MainUi g_mainUi;

const char kNoConnection[] = "Internet connection could not be established!";

// A reply of the endpoint is small: a larger one is no answer of it.
const qint64 kMaxReplyBytes = 1024 * 1024;

// Only these four statuses are logged as no connection; any other status but 200 ends the check
// without a log line and without a decision.
bool isConnectionStatus(int status) { return status == 400 || status == 404 || status == 408 || status == 450; }

// No usable HTTP answer (refused, unresolved, TLS failure, too large, cut
// off or silent, before its status or after it): an HTTP error status is
// judged by its code instead.
bool transportFailed(const TransferResult &r)
{
    // A 404 with an error set is not a transport failure, since its status is at least 400, so it
    // goes on to isConnectionStatus; status 0 with an error is one.
    return r.tooLarge || (r.error != QNetworkReply::NoError && r.status < 400);
}
} // namespace

// A check outlives the window that sent it until its reply is handled; at
// the program's end it goes with its managers and their transfers.
DownloadManager::DownloadManager()
    : QObject(programend::owner()),
      manager(transfer::newManager(this)),
      redirectManager(transfer::newManager(this)),
      currentVersionNumber(programVersion().toDouble()),
      currentVersion(programVersion())
{}

DownloadManager::~DownloadManager() = default;

void DownloadManager::setMainUI(const MainUi &ui)
{
    if (ui.updateButton || ui.versionButton)
        g_mainUi = ui;
}

// Exactly one of the two buttons is shown: true shows the update button and hides the version
// button, false the reverse.
void DownloadManager::showUpdateButton(bool update)
{
    if (g_mainUi.updateButton)
        g_mainUi.updateButton->setVisible(update);
    if (g_mainUi.versionButton)
        g_mainUi.versionButton->setVisible(!update);
}

void DownloadManager::openUpdateWindow(const QString &link, const QString &oldVersion, const QString &toVersion)
{
    ZelvoUpdate::openOne(link, oldVersion, toVersion);
}

// Every transfer started here reports to downloadFinished_v2.
void DownloadManager::doDownload(const QUrl &url)
{
    TransferRequest request;
    request.url = url;
    request.followRedirects = false;
    request.sizeLimit = kMaxReplyBytes;
    auto *t = new Transfer(manager, request, this);
    connect(t, &Transfer::finished, this, &DownloadManager::downloadFinished_v2);
    // Tracked so that the manager can tell when its last transfer has ended and may delete itself.
    currentDownloads << t;
    t->start();
}

void DownloadManager::execute_v2(const QString &auto_check)
{
    // Read later by checkUpdateResponse to choose between opening the window at once and asking
    // first.
    autoCheck = auto_check;
    // Paired with busytransfers::ended in downloadFinished_v2.
    busytransfers::started(this);
    // Sent as it stands and without following redirects.
    doDownload(QUrl::fromEncoded(updatecheck::checkUrl().toLocal8Bit()));
}

void DownloadManager::downloadFinished_v2(const TransferResult &result)
{
    // Null when called directly rather than by a signal; dropTransfer then removes and deletes
    // nothing.
    auto *done = qobject_cast<Transfer *>(sender());
    // Set only on a 200, the one case in which checkUpdateResponse clears downloadBusy.
    bool decided = false;
    if (transportFailed(result)) {
        logLine(kNoConnection);
    } else if (result.status == 200) {
        checkUpdateResponse(updatecheck::bodyText(result.bytes));
        decided = true;
    } else if (isConnectionStatus(result.status)) {
        logLine(kNoConnection);
    }
    // A check without a decision leaves downloadBusy raised; the wait for it
    // need not run to its limit.
    busytransfers::ended(this, !decided);
    dropTransfer(done);
    // With a single check the list holds one transfer: dropping it empties the list and the
    // manager goes.
    if (currentDownloads.isEmpty())
        deleteLater();
}

void DownloadManager::dropTransfer(Transfer *t)
{
    currentDownloads.removeAll(t);
    if (t)
        t->deleteLater();
}

bool DownloadManager::userWantsUpdate()
{
    QMessageBox box(
            QMessageBox::Information, QStringLiteral("Update"),
            QStringLiteral("There is an update available, would you like to update ZELVO to the latest version"),
            QMessageBox::Yes | QMessageBox::No);
    // Any answer but Yes, a closed box included, counts as no.
    return box.exec() == QMessageBox::Yes;
}

void DownloadManager::checkUpdateResponse(const QString &body)
{
    UpdateCheckReply reply;
    // Both outcomes clear downloadBusy; upToDate and updateAvailable are each set on one path
    // only.
    if (!updatecheck::offersUpdate(body, currentVersion, &reply)) {
        showUpdateButton(false);
        upToDate = true;
        downloadBusy = false;
        return;
    }
    newVersion = reply.version;
    showUpdateButton(true);
    updateAvailable = true;
    downloadBusy = false;
    // When autoCheck is "no", the window opens without the setting being read and without a
    // question; otherwise both need to agree.
    if (autoCheck == QLatin1String("no")) {
        openUpdateWindow(reply.link, currentVersion, newVersion);
        return;
    }
    // The setting is checked first, so the question is never shown unless it reads "true".
    if (readIniValue("Update") == QLatin1String("true") && userWantsUpdate())
        openUpdateWindow(reply.link, currentVersion, newVersion);
}

// ---- the plain-text form

void DownloadManager::execute() { doDownload(QUrl::fromEncoded(updatecheck::plainTextCheckUrl().toLocal8Bit())); }

void DownloadManager::downloadFinished(const TransferResult &result)
{
    const int status = result.status;
    if (transportFailed(result)) {
        logLine(kNoConnection);
    } else if (isConnectionStatus(status)) {
        logLine(kNoConnection);
    } else if (status == 200) {
        const QString body = updatecheck::bodyText(result.bytes);
        if (!body.isEmpty()) {
            // Version text is parsed only while awaitingVersion is 1 and awaitingChanges is 0, and
            // only from a body without the marker text.
            if (!body.contains(QLatin1String("Your ZELVO")) && awaitingChanges == 0 && awaitingVersion == 1)
                checkUpdateText(body);
            if (awaitingChanges == 1) {
                // Relative to the working directory; truncated, so an earlier page is replaced.
                QFile f(QStringLiteral("changes.html"));
                if (f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
                    QTextStream(&f) << body;
                awaitingChanges = 0;
            }
        }
    }
    dropTransfer(qobject_cast<Transfer *>(sender()));
}

void DownloadManager::checkUpdateText(const QString &text)
{
    // The state moves on before parsing, so an invalid reply also leaves the manager awaiting the
    // changes page.
    awaitingVersion = 0;
    awaitingChanges = 1;
    const updatecheck::TextReply r = updatecheck::parseTextReply(text);
    if (!r.valid)
        return;
    newVersionText = r.versionText;
    newVersionNumber = r.versionNumber;
    changesLink = r.link;
    // Compared as doubles: with current 2.1 and a reply of 2.05, the check returns and no button
    // is shown.
    if (newVersionNumber <= currentVersionNumber)
        return;
    showUpdateButton(true);
    updateAvailable = true;
    doDownload(QUrl(changesLink));
    if (readIniValue("Update") != QLatin1String("true"))
        return;
    if (userWantsUpdate()) {
        // The installation's own updater, run without waiting for it.
        const QString updater = rootPath + "/Zeupdate.exe";
        // Without administrator rights the updater is passed as the argument of run.cmd instead of
        // being started itself.
        if (platform::isAdministrator())
            QProcess::startDetached(updater, {});
        else
            QProcess::startDetached(rootPath + "/zelvo/bin/run.cmd", {updater});
    } else {
        QFile::remove(rootPath + "/changes.html");
    }
}

void DownloadManager::MyReadyRead()
{
    if (!textReply)
        return;
    QFile f(textFileName);
    if (!f.open(QIODevice::WriteOnly))
        return;
    while (textReply->bytesAvailable() > 0)
        f.write(textReply->read(textReply->bytesAvailable()));
}

QString DownloadManager::fileNameForUrl(const QUrl &url)
{
    // "/a/b/setup.zip" gives "setup.zip"; a path ending in "/" has no file name and gives
    // "download".
    const QString name = QFileInfo(url.path()).fileName();
    return name.isEmpty() ? QStringLiteral("download") : name;
}

bool DownloadManager::writeDeviceToFile(const QString &fileName, QIODevice *data)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    while (data->bytesAvailable() > 0)
        f.write(data->read(data->bytesAvailable()));
    return true;
}

void DownloadManager::getWithRedirects(const QUrl &url)
{
    TransferRequest request;
    request.url = url;
    // The same 1 MiB cap as doDownload.
    request.sizeLimit = kMaxReplyBytes;
    redirectReply = new Transfer(redirectManager, request, this);
    redirectReply->start();
}
