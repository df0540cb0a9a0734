#include "stack/packages/installchain.h"

#include "stack/barscale.h"
#include "stack/config/configtemplates.h"
#include "stack/net/downloads.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/config/links.h"
#include "stack/log.h"
#include "stack/packageinfo.h"
#include "stack/paths.h"
#include "stack/config/phpscripts.h"
#include "stack/registry.h"
#include "stack/packages/removal.h"
#include "stack/net/transfer.h"
#include "stack/treeremoval.h"
#include "stack/version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace packages {

namespace {
const QString kInternetLine = QStringLiteral("Internet connection could not be established!");
} // namespace

QString packageFolder(const QString &softname) { return rootPath + "/packages/" + softname; }

QString packageFile(const QString &softname, const QString &suffix)
{
    return packageFolder(softname) + "/" + softname + suffix;
}

// The folder a package's tar.gz is extracted into, or "" when its
// install_path would lead out of the install root.
QString extractionFolder(const QString &softname, const PackageInfo &info)
{
    if (!info.json().contains("install_path"))
        return rootPath + "/" + softname + "/";
    const QString rel = info.installPath();
    const QString folder = rootPath + "/" + rel;
    // By its real location: a link in the root must not carry the unpacking out.
    if (!paths::isInsideRoot(folder, paths::Self::Inside))
        return QString();
    return folder;
}

void removeInnerArchive(const QString &softname)
{
    if (paths::isPlainName(softname))
        QFile::remove(packageFile(softname, ".tar.gz"));
}

// "/packages/<softname>" by the real path of "/packages", its own name
// unresolved; empty when softname is not one plain name or "/packages" is
// gone or leads out of the root.
namespace {
QByteArray packageFolderBytes(const QString &softname)
{
    if (!paths::isPlainName(softname))
        return {};
    const QByteArray packages = paths::realPath(QFile::encodeName(rootPath + "/packages"));
    if (packages.isEmpty() || !paths::isInsideRoot(packages, paths::Self::Inside))
        return {};
    return packages + '/' + QFile::encodeName(softname);
}
} // namespace

void takeBackPackageFolder(const QString &softname)
{
    // A link standing there goes as a link.
    const QByteArray folder = packageFolderBytes(softname);
    if (!folder.isEmpty())
        removal::removeMade({folder});
}

void takeBackEmptyPackageFolder(const QString &softname)
{
    // rmdir takes neither a link nor a folder that anything has come into.
    const QByteArray folder = packageFolderBytes(softname);
    if (!folder.isEmpty())
        ::rmdir(folder.constData());
}

// The seven members of a record, taken from the catalogue entry.
QJsonObject recordOf(const QJsonObject &entry, const QString &defaultValue)
{
    QJsonObject r;
    r.insert("name", json::str(entry, "softname"));
    r.insert("aid", json::str(entry, "aid"));
    r.insert("version", json::str(entry, "version"));
    r.insert("type", json::str(entry, "type"));
    r.insert("default", defaultValue);
    r.insert("fullname", json::str(entry, "fullname"));
    r.insert("group_type", json::str(entry, "group_type"));
    return r;
}

namespace {
// A library or package recorded by this finish gets "1" when its page's group
// had no default yet; on the libraries page always.
QString defaultForNewRecords(const QString &group)
{
    if (group == QLatin1String("libraries"))
        return QStringLiteral("1");
    return registry::firstDefault(group).isEmpty() ? QStringLiteral("1") : QStringLiteral("0");
}

QString defaultOf(const QJsonObject &entry, const QString &pageDefault, bool librariesStayDefault)
{
    if (librariesStayDefault && json::str(entry, "group_type") == QLatin1String("libraries"))
        return QStringLiteral("1");
    return pageDefault;
}

// Calls each for every catalogue entry whose softname is one of names, in
// catalogue order and, per entry, in the order of names.
void forEachFinished(const QStringList &names, const std::function<void(const QJsonObject &entry)> &each)
{
    const QJsonObject catalogue = json::readObject(appsJsonPath);
    for (auto it = catalogue.begin(); it != catalogue.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject entry = it.value().toObject();
        for (const QString &name : names) {
            if (json::str(entry, "softname") == name)
                each(entry);
        }
    }
}
} // namespace

InstallChain::InstallChain(QNetworkAccessManager *manager, QObject *parent) : QObject(parent), m_net(manager)
{
    connect(&m_job, &Job::progress, this, &InstallChain::onJobProgress);
}

InstallChain::~InstallChain()
{
    delete m_libTransfer;
    // The unpacking stops at the page's flag; the chain going away ends the
    // run. The job goes with the chain, and its continuation with it.
    if (m_job.isRunning() && m_params.busy)
        m_params.busy->store(false);
}

void InstallChain::begin(const ChainParams &params)
{
    m_params = params;
    m_finishedNames.clear();
    m_libSoftname.clear();
    m_libFullname.clear();
    m_abandoned = false;
    m_packageExtracted = true;
    m_allExtracted = true;
    m_packageInPlace = false;
    m_libFolderMade = false;
}

void InstallChain::abandon()
{
    m_abandoned = true;
    if (m_params.busy)
        m_params.busy->store(false);
    delete m_libTransfer;
    if (!m_job.isRunning())
        watchAgain();
}

QString InstallChain::statusWord() const
{
    return isInstall() ? QStringLiteral("Installation") : QStringLiteral("Updation");
}

QString InstallChain::missingArchiveLine() const
{
    return isInstall() ? QStringLiteral("Installation failed!") : m_params.texts.updateFailed;
}

void InstallChain::fail(const QString &line)
{
    if (m_params.busy)
        m_params.busy->store(false);
    dropInnerArchives();
    // A first install takes back the description folder it made, unless the
    // package is in place already; so does a library's.
    if (m_params.packageFolderMade && !m_packageInPlace)
        takeBackPackageFolder(m_params.softname);
    if (m_libFolderMade && !m_libSoftname.isEmpty() && !m_finishedNames.contains(m_libSoftname))
        takeBackPackageFolder(m_libSoftname);
    if (!line.isEmpty())
        logLine(line);
    watchAgain();
    emit failed();
}

void InstallChain::stop()
{
    dropInnerArchives();
    watchAgain();
    emit stopped();
}

void InstallChain::dropInnerArchives()
{
    // Only an extraction that completed may use an inner archive: one left
    // behind would pass for the next attempt's.
    removeInnerArchive(m_params.softname);
    removeInnerArchive(m_libSoftname);
}

void InstallChain::watchAgain()
{
    // Only a registry write brings the rebuild that would arm it again.
    if (!m_watchStopped)
        return;
    m_watchStopped = false;
    if (config::ConfigWatcher *w = config::ConfigWatcher::existing())
        w->rearm();
}

void InstallChain::showBar(qint64 value, qint64 maximum, const QString &format)
{
    const bar::Steps steps = bar::scale(value, maximum);
    m_barMaximum = steps.maximum;
    emit bar(steps.value, steps.maximum, format);
}

void InstallChain::runJob(const std::function<archive::Result(const Job::Context &)> &work,
                          const std::function<void(const archive::Result &)> &then, const QStringList &leftovers)
{
    m_job.run<archive::Result>(
            work,
            [this, then](const archive::Result &r) {
                // A job that ends after the chain was given up starts no
                // further step, and the inner archive it may have left goes.
                if (!m_abandoned) {
                    then(r);
                    return;
                }
                dropInnerArchives();
                watchAgain();
            },
            // The chain went before the job's end reached it: what it would
            // have taken away goes all the same.
            [leftovers] {
                for (const QString &file : leftovers)
                    QFile::remove(file);
            });
}

void InstallChain::onJobProgress(int value, int maximum)
{
    m_barMaximum = maximum;
    emit bar(value, maximum, m_jobFormat);
}

bool InstallChain::unzipSucceeded(const archive::Result &result)
{
    if (result.complete)
        return true;
    if (result.cancelled)
        stop();
    else
        fail(withReason(missingArchiveLine(), result.error));
    return false;
}

// --- the package's own archive ---

void InstallChain::unzip(const QString &softname)
{
    const QString zip = packageFile(softname, ".zip");
    if (!paths::isPlainName(softname) || !QFileInfo::exists(zip)) {
        fail(missingArchiveLine());
        return;
    }
    if (!isInstall()) {
        // Templates the update replaces must not count as the user's edits.
        config::stop();
        m_watchStopped = true;
    }
    // An inner archive left by an earlier attempt must not pass for this one's.
    QFile::remove(packageFile(softname, ".tar.gz"));
    const std::shared_ptr<std::atomic_bool> busy = m_params.busy;
    const int row = m_params.row;
    runJob([softname, busy](const Job::Context &) { return unzipping(softname, busy.get()); },
           [this, softname, row](const archive::Result &r) {
               QFile::remove(packageFile(softname, ".zip"));
               if (unzipSucceeded(r))
                   unzippingFinished(softname, row);
           },
           {zip, packageFile(softname, ".tar.gz")});
}

archive::Result InstallChain::unzipping(const QString &softname, const std::atomic_bool *keepGoing)
{
    archive::Options o;
    o.target = packageFolder(softname);
    o.keepGoing = keepGoing;
    o.removeTemporaries = true; // of a run that a kill cut short
    return archive::extract(packageFile(softname, ".zip"), archive::Format::Zip, o);
}

void InstallChain::unzippingFinished(const QString &softname, int button)
{
    QFile::remove(packageFile(softname, ".zip"));
    untarPackage(softname, "app", button, statusWord(), m_params.fullname);
}

void InstallChain::untarPackage(const QString &softname, const QString &type, int buttonNo, const QString &statusType,
                                const QString &fullname)
{
    const QString failedLine = statusType + " failed!";
    const QString tar = packageFile(softname, ".tar.gz");
    if (!paths::isPlainName(softname) || !QFileInfo::exists(tar)) {
        fail(failedLine);
        return;
    }
    const PackageInfo info = PackageInfo::load(softname);
    const QString folder = extractionFolder(softname, info);
    if (folder.isEmpty()) {
        fail(failedLine);
        return;
    }
    bool numeric = false;
    qint64 space = info.space().toLongLong(&numeric);
    if (!numeric || space < 0)
        space = 0;
    const bool install = statusType == QLatin1String("Installation");
    const QStringList excludes = install ? QStringList() : info.upgradeExcludes();
    const bool isApp = type == QLatin1String("app");
    const std::shared_ptr<std::atomic_bool> busy = m_params.busy;
    m_jobFormat = "Unzipping " + fullname + " files... %p%";
    Q_UNUSED(buttonNo); // every step shows on the chain's one row
    runJob(
            [tar, folder, excludes, busy, space, install](const Job::Context &ctx) {
                // Without a size the bar only shows that work goes on.
                const archive::Result r = extract(tar, folder, excludes, busy.get(),
                                                  [&ctx, space](qint64 done) { ctx.progressBytes(done, space); });
                // A first install that breaks off (a full disk, a damaged
                // archive) leaves no half package behind; an update keeps
                // what stood there, and a stop leaves what it reached.
                if (install && !r.complete && !r.cancelled)
                    removal::removeMade(r.made);
                return r;
            },
            [this, softname, fullname, statusType, isApp](const archive::Result &r) {
                if (r.complete) {
                    if (isApp) {
                        m_packageInPlace = true;
                        checkDependencies(softname, m_params.row, m_params.downloadType);
                        return;
                    }
                    untarLibFinished(softname);
                    return;
                }
                if (r.cancelled) {
                    stop();
                    return;
                }
                // Why it failed (a full disk, a damaged archive) follows the
                // first line it gives.
                const QString line = fullname + " " + statusType + " failed!";
                const QString unreadable = QStringLiteral("Failed to unzip!");
                if (!m_params.extractionFailureGoesOn) {
                    fail(withReason(r.opened ? line : unreadable, r.error));
                    return;
                }
                logLine(withReason(r.opened ? line : unreadable, r.error));
                if (!r.opened)
                    logLine(line);
                m_allExtracted = false;
                if (isApp) {
                    m_packageExtracted = false;
                    checkDependencies(softname, m_params.row, m_params.downloadType);
                } else {
                    QFile::remove(packageFile(softname, ".tar.gz"));
                    downloadNextLibrary();
                }
            },
            {tar});
}

archive::Result InstallChain::extract(const QString &filename, const QString &destination, const QStringList &excludes,
                                      const std::atomic_bool *keepGoing,
                                      const std::function<void(qint64 done)> &progress)
{
    archive::Options o;
    o.target = destination;
    o.excludes = excludes;
    o.keepGoing = keepGoing;
    o.removeTemporaries = true;
    if (progress)
        o.progress = [progress](qint64 done, qint64) { progress(done); };
    return archive::extract(filename, archive::Format::TarGz, o);
}

// --- libraries ---

void InstallChain::checkDependencies(const QString &softname, int libpos, const QString &statusType)
{
    QFile::remove(packageFile(softname, ".tar.gz"));
    const PackageInfo info = PackageInfo::load(softname);
    m_libSoftnames.clear();
    m_libUrls.clear();
    m_libFullnames.clear();
    const auto libs = statusType == QLatin1String("install") ? info.requires() : info.upgradeRequires();
    for (auto it = libs.begin(); it != libs.end(); ++it) {
        m_libUrls << packageDownloadUrl(it.value().aid);
        m_libSoftnames << it.key();
        m_libFullnames << it.value().fullname;
    }
    m_libRow = libpos;
    downloadNextLibrary();
}

void InstallChain::downloadNextLibrary()
{
    for (;;) {
        if (m_libUrls.isEmpty()) {
            finishRun();
            return;
        }
        m_libUrl = m_libUrls.takeFirst();
        m_libSoftname = m_libSoftnames.takeFirst();
        m_libFullname = m_libFullnames.takeFirst();
        m_libFolderMade = false;
        // A name from downloaded data becomes a folder: it must be one plain name.
        if (!paths::isPlainName(m_libSoftname)) {
            fail(missingArchiveLine());
            return;
        }
        if (const QString problem = paths::packageFolderProblem(m_libSoftname); !problem.isEmpty()) {
            fail(QStringLiteral("%1 was not installed: %2.").arg(m_libFullname, problem));
            return;
        }
        if (m_params.fetchRecordedLibraries || libraryNeedsDownload(m_libSoftname))
            break;
    }
    fetchLibrary();
}

void InstallChain::retryLibrary()
{
    if (!m_abandoned)
        fetchLibrary();
}

void InstallChain::finishRun()
{
    if (m_packageExtracted)
        m_finishedNames << m_params.softname;
    if (!m_params.recordsAndScripts)
        emit unpacked();
    else if (isInstall())
        finishInstall();
    else
        finishUpdate();
}

void InstallChain::fetchLibrary()
{
    emit bar(0, m_barMaximum, m_libFullname + " Downloading...");
    const QString folder = packageFolder(m_libSoftname);
    const bool missing = !QDir(folder).exists();
    const bool made = QDir().mkpath(folder);
    if (missing && made)
        m_libFolderMade = true;
    if (!made || !QFileInfo(folder).isWritable()) {
        fail(QStringLiteral("Installation failed!"));
        return;
    }
    TransferRequest request;
    request.url = QUrl(m_libUrl);
    request.saveTo = packageFile(m_libSoftname, ".zip");
    request.okStatuses = m_params.okStatuses;
    auto *t = new Transfer(m_net, request, this);
    m_libTransfer = t;
    connect(t, &Transfer::progress, this, &InstallChain::libraryProgress);
    connect(t, &Transfer::finished, this, &InstallChain::onLibraryTransfer);
    t->start();
}

bool InstallChain::libraryNeedsDownload(const QString &softname)
{
    for (const QJsonObject &record : registry::records()) {
        if (json::str(record, "name") != softname)
            continue;
        const QJsonObject catalogue = json::readObject(appsJsonPath);
        for (auto it = catalogue.begin(); it != catalogue.end(); ++it) {
            const QJsonObject entry = it.value().toObject();
            if (it.value().isObject() && json::str(entry, "softname") == softname)
                return compareVersions(json::str(record, "version"), json::str(entry, "version")) < 0;
        }
        return true;
    }
    return true;
}

void InstallChain::libraryProgress(qint64 received, qint64 total)
{
    // An unknown length shows a busy bar.
    showBar(received, total, m_libFullname + " Downloading... %p%");
}

void InstallChain::onLibraryTransfer(const TransferResult &result)
{
    if (m_libTransfer)
        m_libTransfer->deleteLater();
    m_libTransfer = nullptr;
    libraryTransferEnded(result.ok, result.ok ? QString() : transfer::failureLine(result, m_libFullname));
}

void InstallChain::libraryTransferEnded(bool ok, const QString &failureLine)
{
    if (m_abandoned)
        return;
    const QString line = failureLine.isEmpty() ? kInternetLine : failureLine;
    if (!ok && m_params.askAfterLibraryTransfer) {
        emit libraryTransferFailed(line, m_libFullname);
        return;
    }
    if (!ok) {
        fail(line);
        return;
    }
    unzipLib(m_libSoftname, m_libRow);
}

void InstallChain::unzipLib(const QString &softname, int pos)
{
    const QString zip = packageFile(softname, ".zip");
    if (!paths::isPlainName(softname) || !QFileInfo::exists(zip)) {
        fail(missingArchiveLine());
        return;
    }
    QFile::remove(packageFile(softname, ".tar.gz"));
    const std::shared_ptr<std::atomic_bool> busy = m_params.busy;
    m_jobFormat = m_libFullname + " Downloading... %p%";
    runJob(
            [softname, busy, zip](const Job::Context &ctx) {
                ctx.progress(0, archive::entryNames(zip, archive::Format::Zip).size());
                return unzipping(softname, busy.get());
            },
            [this, softname, pos](const archive::Result &r) {
                QFile::remove(packageFile(softname, ".zip"));
                if (unzipSucceeded(r))
                    unzippingLibFinished(softname, pos);
            },
            {zip, packageFile(softname, ".tar.gz")});
}

void InstallChain::unzippingLibFinished(const QString &softname, int pos)
{
    QFile::remove(packageFile(softname, ".zip"));
    untarPackage(softname, "lib", pos, statusWord(), m_libFullname);
}

void InstallChain::untarLibFinished(const QString &libName)
{
    QFile::remove(packageFile(libName, ".tar.gz"));
    m_finishedNames << libName;
    downloadNextLibrary();
}

// --- finishing ---

bool InstallChain::registryUnreadable()
{
    const QString path = registry::filePath();
    if (!json::existsButUnreadable(path))
        return false;
    fail(QStringLiteral("Could not read %1; it was left unchanged.").arg(QDir::toNativeSeparators(path)));
    return true;
}

void InstallChain::finishInstall()
{
    if (registryUnreadable())
        return;
    const QString softname = m_params.softname;
    config::prepareRestoreFiles(softname);
    config::restoreConfig(softname);
    const QString def = defaultForNewRecords(m_params.group);
    QStringList aids;
    bool written = true;
    forEachFinished(m_finishedNames, [&](const QJsonObject &entry) {
        if (!written)
            return;
        written = registry::putRecord(recordOf(entry, defaultOf(entry, def, m_params.librariesStayDefault)));
        if (written)
            aids << json::str(entry, "aid");
    });
    if (!written) {
        fail(QString());
        return;
    }
    closeFinish(aids.isEmpty() ? QJsonObject() : registry::read(), aids, "/install.php", m_params.texts.installed);
}

void InstallChain::finishUpdate()
{
    const QString softname = m_params.softname;
    if (PackageInfo::load(softname).version() != m_params.version) {
        fail(m_params.texts.versionMismatch);
        return;
    }
    if (registryUnreadable())
        return;
    config::prepareRestoreFiles(softname);
    config::restoreConfig(softname);
    const QString def = defaultForNewRecords(m_params.group);
    QStringList aids;
    QJsonObject image;
    const bool written = registry::edit([&](QJsonObject &reg) {
        forEachFinished(m_finishedNames, [&](const QJsonObject &entry) {
            const QString aid = json::str(entry, "aid");
            // A record the update meets for the first time, or one missing
            // members, is completed as an install would have written it.
            QJsonObject record = reg.value(aid).toObject();
            const QJsonObject full = recordOf(entry, defaultOf(entry, def, m_params.librariesStayDefault));
            for (auto it = full.begin(); it != full.end(); ++it) {
                if (!record.contains(it.key()))
                    record.insert(it.key(), it.value());
            }
            record.insert("version", json::str(entry, "version"));
            reg.insert(aid, record);
            aids << aid;
        });
        image = reg;
    });
    if (!written) {
        fail(QString());
        return;
    }
    closeFinish(image, aids, "/upgrade.php", m_params.texts.updated);
}

void InstallChain::closeFinish(const QJsonObject &image, const QStringList &aids, const QString &script,
                               const QString &suffix)
{
    m_watchStopped = false; // the registry write rebuilds the window, which arms it
    emit finished(image, aids);
    const QString rel = "/packages/" + m_params.softname + script;
    if (QFileInfo::exists(rootPath + rel))
        scripts::startPhp(rootPath, autoInstallerPhp, rel);
    m_finishedNames.clear();
    // The auto-installer's PHP may be the one just updated.
    if ((!isInstall() || m_params.brenPhpAfterInstall) && m_params.group == QLatin1String("php"))
        links::create_bren_php();
    if (m_params.busy)
        m_params.busy->store(false);
    logLine(m_params.fullname + suffix);
}

} // namespace packages
