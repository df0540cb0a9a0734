#include "stack/packages/firstrun.h"

#include "stack/archive/archive.h"
#include "stack/bytefile.h"
#include "stack/config/configtemplates.h"
#include "stack/net/downloads.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/config/links.h"
#include "stack/log.h"
#include "stack/net/packageinfo.h"
#include "stack/packages/installchain.h"
#include "stack/paths.h"
#include "stack/config/phpscripts.h"
#include "stack/config/placeholders.h"
#include "stack/packages/registry.h"
#include "stack/settings.h"
#include "stack/net/transfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>

#include <memory>

namespace firstrun {

namespace {
const QString kInstaller = QStringLiteral("brenvalitor");
const QString kInternetLine = QStringLiteral("Internet connection could not be established!");
const QString kFailedLine = QStringLiteral("Installation failed!");

QString packageFolder(const QString &softname) { return rootPath + "/packages/" + softname; }
QString packageFile(const QString &softname, const QString &suffix)
{
    return packageFolder(softname) + "/" + softname + suffix;
}
QString installerArchive() { return installerFolder() + "/" + kInstaller + ".zip"; }

bool isDefaultEntry(const QJsonValue &v)
{
    return v.isObject() && v.toObject().value("default") == QJsonValue(QStringLiteral("1"));
}

bool isLoopback(const QUrl &url)
{
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A folder an archive is written into: made when missing and writable.
bool writableFolder(const QString &folder) { return QDir().mkpath(folder) && QFileInfo(folder).isWritable(); }
} // namespace

QString installerMarker() { return rootPath + "/zelvo/data/run1.txt"; }
QString setupMarker() { return rootPath + "/zelvo/data/run.txt"; }
QString installerFolder() { return rootPath + "/zelvo/" + kInstaller; }

QVector<Row> rowsOf(const QJsonObject &catalogue)
{
    QVector<Row> rows;
    for (auto it = catalogue.begin(); it != catalogue.end(); ++it) {
        if (!isDefaultEntry(it.value()))
            continue;
        const QJsonObject e = it.value().toObject();
        rows.append({json::str(e, "fullname"), json::str(e, "softname"), json::str(e, "version"), json::str(e, "aid")});
    }
    rows.append({QStringLiteral("Brenvalitor"), kInstaller, QStringLiteral("Latest"), QStringLiteral("bren")});
    return rows;
}

QVector<Entry> buildQueue(const QVector<Row> &rows, const QString &installerLink)
{
    QVector<Entry> q;
    q.append({QStringLiteral("Brenvalitor"), kInstaller, QUrl(installerLink, QUrl::TolerantMode),
              QStringLiteral("Latest")});
    for (const Row &r : rows) {
        if (r.aid.contains(QLatin1String("bren")))
            continue;
        q.append({r.fullname, r.softname, QUrl(packageDownloadUrl(r.aid), QUrl::TolerantMode), r.version});
    }
    if (q.size() <= 2)
        return q;
    const QLatin1String php("PHP");
    if (q.at(0).fullname.contains(php) && q.at(1).fullname.contains(QLatin1String("Brenvalitor")))
        return q;
    // Each move trades places, so the entry that stood first ends where the
    // PHP stood; with several PHP entries the last one met goes first.
    for (int i = 0; i < q.size(); ++i) {
        if (q.at(i).fullname.contains(php))
            std::swap(q[i], q[0]);
        if (q.at(i).fullname.contains(QLatin1String("brenvalitor"), Qt::CaseInsensitive))
            std::swap(q[i], q[1]);
    }
    return q;
}

QString versionLabel(const QString &version) { return version == QLatin1String("Latest") ? version : "v" + version; }

QString installerLinkOf(const QByteArray &reply)
{
    const int nul = reply.indexOf('\0');
    const QByteArray text = nul < 0 ? reply : reply.left(nul);
    const QString link = json::str(json::parse(text).object(), "link");
    const QUrl url(link, QUrl::TolerantMode);
    if (url.scheme() == QLatin1String("https"))
        return link;
    // A vendor on this machine (a test, the demo) may serve plain HTTP.
    if (url.scheme() == QLatin1String("http") && isLoopback(QUrl(settings::autoInstallerUrl())))
        return link;
    return QString();
}

QJsonObject recordsFor(const QStringList &installedNames, const QJsonObject &catalogue)
{
    QJsonObject records;
    for (const QString &name : installedNames) {
        for (auto it = catalogue.begin(); it != catalogue.end(); ++it) {
            const QJsonObject e = it.value().toObject();
            if (it.value().isObject() && json::str(e, "softname") == name)
                records.insert(json::str(e, "aid"), packages::recordOf(e, QStringLiteral("1")));
        }
    }
    return records;
}

bool installComplete(const QJsonObject &catalogue, const QJsonObject &reg)
{
    for (auto it = catalogue.begin(); it != catalogue.end(); ++it) {
        if (isDefaultEntry(it.value()) && !reg.value(json::str(it.value().toObject(), "aid")).isObject())
            return false;
    }
    return QFileInfo::exists(installerFolder() + "/enduser/index.php");
}

bool changePerlInfo()
{
    const QString path = rootPath + "/www/cgi-bin/perlinfo.pl";
    QByteArray old;
    bytefile::read(path, &old);
    QByteArray text = "#!\"" + rootPath.toUtf8() + "/perl/bin/perl.exe\"\n";
    const QList<QByteArray> lines = old.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        // The split leaves an empty piece after a last line end.
        if (i == lines.size() - 1 && lines.at(i).isEmpty())
            break;
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.contains("/bin/perl.exe"))
            text += line + "\n";
    }
    bytefile::AtomicFile file(path);
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                        QFileDevice::ExeOther);
    return file.open() && file.write(text) && file.commit();
}

void runSetup(const QStringList &shownNames, const std::function<void()> &runScript)
{
    links::linkDefaultPhp();
    scripts::installBrenvalitor();
    for (const QString &name : shownNames) {
        for (const QString &entry : PackageInfo::load(name).configPaths())
            placeholders::change(rootPath + entry);
    }
    placeholders::change(rootPath + "/www/cgi-bin/perlinfo.pl");
    changePerlInfo();
    // Gone before the scripts start, so an interrupted run is not repeated.
    QFile::remove(setupMarker());
    if (runScript)
        runScript();
}

// --- the run ---

Installer::Installer(QObject *parent) : QObject(parent), m_rows(rowsOf(json::readObject(appsJsonPath)))
{
    connect(&m_job, &Job::progress, this, [this](int value, int maximum) { emit bar(value, maximum, m_barFormat); });
    connect(&m_job, &Job::finished, this, [this] {
        auto then = std::move(m_afterJob);
        m_afterJob = nullptr;
        // A job that ends after the window closed starts no further step,
        // and the inner archive it may have left goes.
        if (m_abandoned) {
            packages::removeInnerArchive(m_current.softname);
            packages::removeInnerArchive(m_libSoftName);
        } else if (then) {
            then();
        }
        emit jobEnded();
    });
}

Installer::~Installer()
{
    m_busy = false;
    delete m_transfer;
}

void Installer::abandon()
{
    m_abandoned = true;
    m_busy = false;
    m_currentRow = 0;
    delete m_transfer;
}

void Installer::dropTransfer()
{
    // Still emitting: it goes once its signal has returned, and a close from
    // a step it starts must not delete it under its own feet.
    if (m_transfer)
        m_transfer->deleteLater();
    m_transfer = nullptr;
}

void Installer::requestUpdateInfo()
{
    if (m_abandoned)
        return;
    m_busy = true;
    TransferRequest request;
    request.url = QUrl(settings::autoInstallerUrl() + "/updates.php?version=latest&panel=zelvo&in=json");
    request.okStatuses = {200};
    // A link and little more, kept in memory: bounded like the update check's reply.
    request.sizeLimit = 1024 * 1024;
    auto *t = new Transfer(&m_net, request, this);
    m_transfer = t;
    connect(t, &Transfer::finished, this, &Installer::onUpdateInfo);
    t->start();
}

void Installer::onUpdateInfo(const TransferResult &result)
{
    dropTransfer();
    if (m_abandoned)
        return;
    if (!result.ok) {
        failTransfer(Retry::UpdateInfo);
        return;
    }
    // The whole body: a reply that arrives in pieces keeps its link.
    m_installerLink = installerLinkOf(result.bytes);
    QDir().mkpath(installerFolder());
    m_queue = buildQueue(m_rows, m_installerLink);
    m_pending = m_queue;
    QDir().mkpath(rootPath + "/packages");
    m_busy = false;
    emit queueReady();
}

void Installer::failTransfer(Retry what)
{
    m_busy = false;
    m_retry = what;
    if (what == Retry::UpdateInfo) {
        emit updateInfoFailed();
        return;
    }
    logLine(kInternetLine);
    emit downloadFailed();
}

void Installer::answerFailure(bool retry)
{
    if (m_abandoned)
        return;
    if (!retry) {
        logLine(QStringLiteral("Restart your ZELVO"));
        emit gaveUp();
        return;
    }
    switch (m_retry) {
    case Retry::UpdateInfo:
        requestUpdateInfo();
        break;
    case Retry::Entry:
        downloadNext(true);
        break;
    case Retry::Library:
        downloadNextLibrary(true);
        break;
    }
}

void Installer::start() { downloadNext(false); }

void Installer::halt(const QString &line)
{
    logLine(line);
    emit rowFinished(m_currentRow, false);
    emit halted();
}

void Installer::showBar(qint64 value, qint64 maximum, const QString &format)
{
    int v = 0, m = 0;
    packages::barUnits(qMax<qint64>(value, 0), qMax<qint64>(maximum, 0), &v, &m);
    emit bar(v, m, format);
}

void Installer::fetch(const QUrl &url, const QString &saveTo, const QString &format,
                      void (Installer::*done)(const TransferResult &))
{
    TransferRequest request;
    request.url = url;
    request.saveTo = saveTo;
    request.okStatuses = {200};
    auto *t = new Transfer(&m_net, request, this);
    m_transfer = t;
    connect(t, &Transfer::progress, this, [this, format](qint64 received, qint64 total) {
        // An unknown length shows a busy bar.
        showBar(total < 0 ? 0 : received, total, format);
    });
    connect(t, &Transfer::finished, this, [this, done](const TransferResult &r) {
        dropTransfer();
        if (!m_abandoned)
            (this->*done)(r);
    });
    t->start();
}

void Installer::runJob(const std::function<archive::Result(const Job::Context &)> &work,
                       const std::function<void(const archive::Result &)> &then)
{
    auto result = std::make_shared<archive::Result>();
    m_afterJob = [then, result] { then(*result); };
    m_job.start([work, result](const Job::Context &ctx) { *result = work(ctx); });
}

void Installer::downloadNext(bool retry)
{
    if (m_abandoned)
        return;
    m_busy = true;
    if (!retry && m_pending.isEmpty()) {
        finishInstall();
        return;
    }
    emit rowStarted(m_currentRow);
    if (!retry)
        m_current = m_pending.takeFirst();
    const QString &s = m_current.softname;
    const bool installer = s.contains(kInstaller, Qt::CaseInsensitive);
    // The softname comes from downloaded data and becomes a folder name.
    const QString folder = installer ? installerFolder() : packageFolder(s);
    if (!paths::isPlainName(s) || !writableFolder(folder)) {
        halt(kFailedLine);
        return;
    }
    const QString format = "Downloading " + m_current.fullname + "...";
    emit bar(0, 0, format);
    fetch(m_current.url, installer ? installerArchive() : packageFile(s, ".zip"), format + " %p%",
          &Installer::onEntryTransfer);
}

void Installer::onEntryTransfer(const TransferResult &result)
{
    if (!result.ok) {
        failTransfer(Retry::Entry);
        return;
    }
    unzip();
}

void Installer::unzip()
{
    const QString softname = m_current.softname;
    const bool installer = softname == kInstaller;
    const QString zip = installer ? installerArchive() : packageFile(softname, ".zip");
    if (!QFileInfo::exists(zip)) {
        halt(kFailedLine);
        return;
    }
    if (!installer) {
        unzipPackage(softname, [this, softname] { untarPackage(softname, m_current.fullname, false); });
        return;
    }
    const std::atomic_bool *busy = &m_busy;
    m_barFormat = "Unzipping " + m_current.fullname + " files... %p%";
    const QString target = installerFolder();
    runJob(
            [zip, target, busy](const Job::Context &ctx) {
                archive::Options o;
                o.target = target;
                o.keepGoing = busy;
                o.progress = [&ctx](qint64 done, qint64 total) {
                    int v = 0, m = 0;
                    packages::barUnits(done, qMax<qint64>(total, 0), &v, &m);
                    ctx.progress(v, m);
                };
                return archive::extract(zip, archive::Format::Zip, o);
            },
            [this, zip](const archive::Result &r) {
                QFile::remove(zip);
                emit rowFinished(m_currentRow, r.complete);
                ++m_currentRow;
                downloadNext(false);
            });
}

void Installer::untarPackage(const QString &softname, const QString &fullname, bool library)
{
    const QString tar = packageFile(softname, ".tar.gz");
    const PackageInfo info = PackageInfo::load(softname);
    const QString folder = packages::extractionFolder(softname, info);
    if (!QFileInfo::exists(tar) || folder.isEmpty()) {
        QFile::remove(tar);
        halt(kFailedLine);
        return;
    }
    bool numeric = false;
    qint64 space = info.space().toLongLong(&numeric);
    if (!numeric || space < 0)
        space = 0;
    m_barFormat = "Unzipping " + fullname + " files... %p%";
    const std::atomic_bool *busy = &m_busy;
    runJob(
            [tar, folder, busy, space](const Job::Context &ctx) {
                auto report = [&ctx, space](qint64 done) {
                    int v = 0, m = 0;
                    packages::barUnits(space > 0 ? qMin(done, space) : 0, space, &v, &m);
                    ctx.progress(v, m);
                };
                return packages::InstallChain::extract(tar, folder, {}, busy, report);
            },
            [this, softname, fullname, library](const archive::Result &r) {
                if (!r.opened)
                    logLine(QStringLiteral("Failed to unzip!"));
                if (!r.complete)
                    logLine(fullname + " Installation failed!");
                if (library)
                    untarLibFinished(softname, r.complete);
                else
                    untarFinished(softname, r.complete);
            });
}

void Installer::untarFinished(const QString &softname, bool ok)
{
    QFile::remove(packageFile(softname, ".tar.gz"));
    m_packageOk = ok;
    m_rowOk = ok;
    m_libSoftNames.clear();
    m_libFullNames.clear();
    m_libUrls.clear();
    const auto libs = PackageInfo::load(softname).requires();
    for (auto it = libs.begin(); it != libs.end(); ++it) {
        m_libSoftNames << it.key();
        m_libFullNames << it.value().fullname;
        m_libUrls << packageDownloadUrl(it.value().aid);
    }
    downloadNextLibrary(false);
}

void Installer::downloadNextLibrary(bool retry)
{
    if (m_abandoned)
        return;
    m_busy = true;
    if (!retry && m_libUrls.isEmpty()) {
        finishRow();
        return;
    }
    if (!retry) {
        m_libSoftName = m_libSoftNames.takeFirst();
        m_libFullName = m_libFullNames.takeFirst();
        m_libUrl = m_libUrls.takeFirst();
    }
    const QString format = m_libFullName + " Downloading...";
    emit bar(0, 0, format);
    if (!paths::isPlainName(m_libSoftName) || !writableFolder(packageFolder(m_libSoftName))) {
        halt(kFailedLine);
        return;
    }
    fetch(QUrl(m_libUrl), packageFile(m_libSoftName, ".zip"), format + " %p%", &Installer::onLibraryTransfer);
}

void Installer::onLibraryTransfer(const TransferResult &result)
{
    if (!result.ok) {
        failTransfer(Retry::Library);
        return;
    }
    unzipLib();
}

void Installer::unzipLib()
{
    const QString softname = m_libSoftName;
    if (!QFileInfo::exists(packageFile(softname, ".zip"))) {
        halt(kFailedLine);
        return;
    }
    unzipPackage(softname, [this, softname] { untarPackage(softname, m_libFullName, true); });
}

void Installer::unzipPackage(const QString &softname, const std::function<void()> &then)
{
    // Only this unzip may bring the inner archive: one an earlier attempt
    // left would pass for it.
    const QString tar = packageFile(softname, ".tar.gz");
    QFile::remove(tar);
    const std::atomic_bool *busy = &m_busy;
    runJob([softname, busy](const Job::Context &) { return packages::InstallChain::unzipping(softname, busy); },
           [softname, tar, then](const archive::Result &r) {
               QFile::remove(packageFile(softname, ".zip"));
               // A zip that did not unpack whole installs nothing: the
               // extraction then finds no inner archive and says so.
               if (!r.complete)
                   QFile::remove(tar);
               then();
           });
}

void Installer::untarLibFinished(const QString &softname, bool ok)
{
    QFile::remove(packageFile(softname, ".tar.gz"));
    if (ok)
        m_installedNames << softname;
    else
        m_rowOk = false;
    downloadNextLibrary(false);
}

void Installer::finishRow()
{
    // Judged by what was unpacked: a package whose extraction failed is not
    // recorded, and its row fails when a library of it failed too.
    const QString softname = m_current.softname;
    if (m_packageOk) {
        m_installedNames << softname;
        config::prepareRestoreFiles(softname);
    }
    emit rowFinished(m_currentRow, m_rowOk);
    ++m_currentRow;
    downloadNext(false);
}

void Installer::finishInstall()
{
    QFile::remove(installerArchive());
    writeInstalledApps();
    m_busy = false;
    emit finished();
}

void Installer::writeInstalledApps()
{
    const QJsonObject catalogue = json::readObject(appsJsonPath);
    if (!registry::write(recordsFor(m_installedNames, catalogue)))
        return;
    if (installComplete(catalogue, registry::read()))
        QFile::remove(installerMarker());
}

} // namespace firstrun
