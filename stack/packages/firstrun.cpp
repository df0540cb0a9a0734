/*
 * Drives the first run as one event-driven chain of signals. The constructor reads the catalogue
 * into rows. requestUpdateInfo fetches the auto-installer's link, and onUpdateInfo builds the
 * queue from it. start then enters downloadNext, which takes one entry at a time, fetches it with
 * a Transfer and hands it either to the installer's own unzip Job or to the InstallChain. Each
 * finished row advances m_currentRow and calls downloadNext again, until an empty queue leads to
 * finishInstall and the registry write. The shared m_busy flag doubles as the jobs' cancel switch.
 * A failed transfer parks the run in failTransfer until the window calls answerFailure.
 */
#include "stack/packages/firstrun.h"

#include "stack/archive/archive.h"
#include "stack/barscale.h"
#include "stack/bytefile.h"
#include "stack/config/configtemplates.h"
#include "stack/net/downloads.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/config/links.h"
#include "stack/log.h"
#include "stack/packageinfo.h"
#include "stack/packages/installchain.h"
#include "stack/paths.h"
#include "stack/config/phpscripts.h"
#include "stack/config/placeholders.h"
#include "stack/registry.h"
#include "stack/settings.h"
#include "stack/net/transfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>

namespace firstrun {

namespace {
// This one name serves as the auto-installer's softname, its folder name under zelvo and its
// archive's base name.
const QString kInstaller = QStringLiteral("brenvalitor");
const QString kFailedLine = QStringLiteral("Installation failed!");

// The archive lies inside the very folder it is unpacked into; unzipInstaller removes it
// afterwards, and finishInstall removes it once more.
QString installerArchive() { return installerFolder() + "/" + kInstaller + ".zip"; }

bool isDefaultEntry(const QJsonValue &v)
{
    // QJsonValue compares types as well as values, so only the string "1" counts; a number 1 or
    // true does not.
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
    // This row is appended whatever the catalogue holds, with aid "bren", which buildQueue skips
    // by that aid.
    rows.append({QStringLiteral("Brenvalitor"), kInstaller, QStringLiteral("Latest"), QStringLiteral("bren")});
    return rows;
}

QVector<Entry> buildQueue(const QVector<Row> &rows, const QString &installerLink)
{
    QVector<Entry> q;
    q.append({QStringLiteral("Brenvalitor"), kInstaller, QUrl(installerLink, QUrl::TolerantMode),
              QStringLiteral("Latest")});
    for (const Row &r : rows) {
        // This drops the appended installer row, and also any catalogue row whose aid contains
        // "bren".
        if (r.aid.contains(QLatin1String("bren")))
            continue;
        q.append({r.fullname, r.softname, QUrl(packageDownloadUrl(r.aid), QUrl::TolerantMode), r.version});
    }
    // With two entries or fewer nothing is reordered, e.g. [installer, Apache] stays as it is.
    if (q.size() <= 2)
        return q;
    const QLatin1String php("PHP");
    if (q.at(0).fullname.contains(php) && q.at(1).fullname.contains(QLatin1String("Brenvalitor")))
        return q;
    // Each move trades places, so the entry that stood first ends where the
    // PHP stood; with several PHP entries the last one met goes first.
    for (int i = 0; i < q.size(); ++i) {
        // The second test reads q.at(i) after the first swap, so it sees the entry just moved into
        // i. Trace [Bren, Apache, PHP]: at i=0 Bren swaps with q[1], giving [Apache, Bren, PHP];
        // at i=1 it swaps with itself; at i=2 PHP swaps with q[0], giving [PHP, Bren, Apache].
        if (q.at(i).fullname.contains(php))
            std::swap(q[i], q[0]);
        if (q.at(i).fullname.contains(QLatin1String("brenvalitor"), Qt::CaseInsensitive))
            std::swap(q[i], q[1]);
    }
    return q;
}

// "Latest" is shown as it is; any other value gets a prefix, e.g. "8.2" becomes "v8.2".
QString versionLabel(const QString &version) { return version == QLatin1String("Latest") ? version : "v" + version; }

QString installerLinkOf(const QByteArray &reply)
{
    // Only the bytes before the first NUL are parsed, so anything trailing a NUL cannot spoil the
    // JSON.
    const int nul = reply.indexOf('\0');
    const QByteArray text = nul < 0 ? reply : reply.left(nul);
    const QString link = json::str(json::parse(text).object(), "link");
    const QUrl url(link, QUrl::TolerantMode);
    // The accepted link is returned as the original text, not as the tolerant-mode URL.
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
            // A name listed twice inserts the same aid twice, and the second insert overwrites the
            // first with an equal record.
            if (it.value().isObject() && json::str(e, "softname") == name)
                records.insert(json::str(e, "aid"), packages::recordOf(e, QStringLiteral("1")));
        }
    }
    return records;
}

bool installComplete(const QJsonObject &catalogue, const QJsonObject &reg)
{
    for (auto it = catalogue.begin(); it != catalogue.end(); ++it) {
        // Non-object members fail isDefaultEntry and are skipped; an empty catalogue leaves only
        // the index.php test.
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
    // The new text starts with the shebang for rootPath's Perl. If old is empty, that line is all
    // that gets written.
    QByteArray text = "#!\"" + rootPath.toUtf8() + "/perl/bin/perl.exe\"\n";
    const QList<QByteArray> lines = old.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        // The split leaves an empty piece after a last line end.
        if (i == lines.size() - 1 && lines.at(i).isEmpty())
            break;
        QByteArray line = lines.at(i);
        // A CRLF line comes out ending in LF alone, because every kept line gets "\n".
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.contains("/bin/perl.exe"))
            text += line + "\n";
    }
    bytefile::AtomicFile file(path);
    // Owner rwx, group and others r-x (0755), so the script stays executable.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                        QFileDevice::ExeOther);
    // Returns false when open, write or commit fails; runSetup ignores the result.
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
    // Placeholders are filled before changePerlInfo, so the shebang rewrite is applied last over
    // the filled text.
    placeholders::change(rootPath + "/www/cgi-bin/perlinfo.pl");
    changePerlInfo();
    // Gone before the scripts start, so an interrupted run is not repeated.
    QFile::remove(setupMarker());
    if (runScript)
        runScript();
}

// --- the run ---

Installer::Installer(QObject *parent)
    : QObject(parent),
      m_rows(rowsOf(json::readObject(appsJsonPath))),
      m_net(transfer::newManager(this)),
      m_chain(new packages::InstallChain(m_net, this))
{
    // This reports progress for the installer's own unzip only; the chain's job reports through
    // the chain's bar signal.
    connect(&m_job, &Job::progress, this, [this](int value, int maximum) {
        emit bar(value, maximum, "Unzipping " + m_current.fullname + " files... %p%");
    });
    connect(&m_job, &Job::finished, this, &Installer::jobEnded);
    using packages::InstallChain;
    // Both jobs feed jobEnded, so an owner waiting to destroy the run hears of either one ending.
    connect(&m_chain->job(), &Job::finished, this, &Installer::jobEnded);
    connect(m_chain, &InstallChain::bar, this, &Installer::bar);
    connect(m_chain, &InstallChain::failed, this, [this] {
        // The chain has logged why.
        halt(QString());
    });
    connect(m_chain, &InstallChain::libraryTransferFailed, this,
            [this](const QString &line, const QString &fullname) { failTransfer(Retry::Library, line, fullname); });
    connect(m_chain, &InstallChain::unpacked, this, &Installer::finishRow);
}

// Clearing the shared flag lets a running job stop at its next entry. The QPointer is null once
// its transfer has gone, so the delete is then a no-op.
Installer::~Installer()
{
    *m_busy = false;
    delete m_transfer;
    // Its library transfer goes while the network access manager stands.
    delete m_chain;
}

bool Installer::jobRunning() const { return m_job.isRunning() || m_chain->jobRunning(); }

void Installer::abandon()
{
    m_abandoned = true;
    *m_busy = false;
    // With m_halted cleared as well, busy() can turn false after a halt.
    m_halted = false;
    m_currentRow = 0;
    delete m_transfer;
    m_chain->abandon();
}

void Installer::dropTransfer()
{
    // Still emitting: it goes once its signal has returned, and a close from
    // a step it starts must not delete it under its own feet.
    if (m_transfer)
        m_transfer->deleteLater();
    // Cleared at once, so a later abandon or the destructor does not delete the pending object a
    // second time.
    m_transfer = nullptr;
}

void Installer::requestUpdateInfo()
{
    if (m_abandoned)
        return;
    *m_busy = true;
    TransferRequest request;
    request.url = QUrl(settings::autoInstallerUrl() + "/updates.php?version=latest&panel=zelvo&in=json");
    request.okStatuses = {200};
    // A link and little more, kept in memory: bounded like the update check's reply.
    request.sizeLimit = 1024 * 1024;
    auto *t = new Transfer(m_net, request, this);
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
    // An empty link (none given, or refused by installerLinkOf) still builds a queue; the
    // installer's entry then carries an empty URL.
    m_queue = buildQueue(m_rows, m_installerLink);
    // downloadNext consumes m_pending with takeFirst, while m_queue keeps the full list for the
    // labels.
    m_pending = m_queue;
    QDir().mkpath(rootPath + "/packages");
    *m_busy = false;
    emit queueReady();
}

void Installer::failTransfer(Retry what, const QString &line, const QString &fullname)
{
    *m_busy = false;
    // answerFailure reads this to decide which request to repeat.
    m_retry = what;
    // An update-info failure logs nothing and leaves the bar as it is; only the signal is sent.
    if (what == Retry::UpdateInfo) {
        emit updateInfoFailed();
        return;
    }
    logLine(line);
    // The bar's last progress would read as a download still under way.
    emit bar(0, 1, "The download of " + fullname + " failed");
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
        // A retry reuses m_current without taking another entry and emits rowStarted again for the
        // same row.
        downloadNext(true);
        break;
    case Retry::Library:
        *m_busy = true;
        m_chain->retryLibrary();
        break;
    }
}

void Installer::start() { downloadNext(false); }

void Installer::halt(const QString &line)
{
    if (!line.isEmpty())
        logLine(line);
    // m_currentRow is not advanced here, and m_halted keeps busy() true until abandon clears it.
    m_halted = true;
    emit rowFinished(m_currentRow, false);
    emit halted();
}

void Installer::downloadNext(bool retry)
{
    if (m_abandoned)
        return;
    *m_busy = true;
    // A retry goes on even with nothing pending, because it repeats m_current.
    if (!retry && m_pending.isEmpty()) {
        finishInstall();
        return;
    }
    // Sent before the checks, so a halted entry's row still gets its outcome through halt's
    // rowFinished.
    emit rowStarted(m_currentRow);
    if (!retry)
        m_current = m_pending.takeFirst();
    const QString &s = m_current.softname;
    const bool installer = s.contains(kInstaller, Qt::CaseInsensitive);
    // The softname comes from downloaded data and becomes a folder name.
    const QString folder = installer ? installerFolder() : packages::packageFolder(s);
    if (!paths::isPlainName(s)) {
        halt(kFailedLine);
        return;
    }
    // The installer lives under zelvo, not packages, so the package-folder check does not apply to
    // it.
    if (const QString problem = installer ? QString() : paths::packageFolderProblem(s); !problem.isEmpty()) {
        halt(QStringLiteral("%1 was not installed: %2.").arg(m_current.fullname, problem));
        return;
    }
    // This creates the folder when missing, e.g. rootPath + "/packages/" + s.
    if (!writableFolder(folder)) {
        halt(kFailedLine);
        return;
    }
    const QString format = "Downloading " + m_current.fullname + "...";
    // A maximum of 0 shows a busy bar until the first progress arrives.
    emit bar(0, 0, format);
    TransferRequest request;
    request.url = m_current.url;
    // packages/<s>/<s>.zip is the very path InstallChain::unzip looks for.
    request.saveTo = installer ? installerArchive() : packages::packageFile(s, ".zip");
    request.okStatuses = {200};
    auto *t = new Transfer(m_net, request, this);
    m_transfer = t;
    connect(t, &Transfer::progress, this, [this, format](qint64 received, qint64 total) {
        // An unknown length shows a busy bar.
        const bar::Steps steps = bar::scale(received, total);
        emit bar(steps.value, steps.maximum, format + " %p%");
    });
    connect(t, &Transfer::finished, this, &Installer::onEntryTransfer);
    t->start();
}

void Installer::onEntryTransfer(const TransferResult &result)
{
    dropTransfer();
    if (m_abandoned)
        return;
    if (!result.ok) {
        failTransfer(Retry::Entry, transfer::failureLine(result, m_current.fullname), m_current.fullname);
        return;
    }
    // Only the exact softname kInstaller is unzipped directly; every other entry goes through the
    // install chain.
    if (m_current.softname == kInstaller)
        unzipInstaller();
    else
        installPackage();
}

void Installer::installPackage()
{
    packages::ChainParams p;
    p.row = m_currentRow;
    p.softname = m_current.softname;
    p.fullname = m_current.fullname;
    p.version = m_current.version;
    p.downloadType = QStringLiteral("install");
    p.busy = m_busy;
    // With false, the chain emits unpacked instead of writing records; the registry is written
    // once at the end by writeInstalledApps.
    p.recordsAndScripts = false;
    // Every required library is fetched, even one the registry already records.
    p.fetchRecordedLibraries = true;
    // A failed package extraction is logged, and the chain still goes on to the package's
    // libraries.
    p.extractionFailureGoesOn = true;
    // A failed library transfer arrives as libraryTransferFailed and waits for answerFailure's
    // Retry::Library.
    p.askAfterLibraryTransfer = true;
    m_chain->begin(p);
    m_chain->unzip(m_current.softname);
}

void Installer::unzipInstaller()
{
    const QString zip = installerArchive();
    if (!QFileInfo::exists(zip)) {
        halt(kFailedLine);
        return;
    }
    // A copy of the shared pointer keeps the flag alive for the worker even if the Installer goes
    // first.
    const std::shared_ptr<std::atomic_bool> busy = m_busy;
    const QString target = installerFolder();
    m_job.run<archive::Result>(
            [zip, target, busy](const Job::Context &ctx) {
                archive::Options o;
                o.target = target;
                // Clearing m_busy, as abandon and the destructor do, makes the extraction stop.
                o.keepGoing = busy.get();
                o.removeTemporaries = true; // of a run that a kill cut short
                o.progress = [&ctx](qint64 done, qint64 total) { ctx.progressBytes(done, total); };
                return archive::extract(zip, archive::Format::Zip, o);
            },
            [this, zip](const archive::Result &r) {
                // A job that ends after the window closed starts no further step.
                if (m_abandoned)
                    return;
                // The archive is removed whether or not the extraction completed.
                QFile::remove(zip);
                // The row's icon alone would not say why (a full disk, a damaged archive).
                if (!r.complete && !r.error.isEmpty())
                    logLine(m_current.fullname + ": " + r.error);
                // The installer's softname is never added to m_installedNames, so no registry
                // record is written for it.
                emit rowFinished(m_currentRow, r.complete);
                ++m_currentRow;
                downloadNext(false);
            });
}

void Installer::finishRow()
{
    // Judged by what was unpacked: a package whose extraction failed is not
    // recorded, and its row fails when a library of it failed too.
    const QString softname = m_current.softname;
    // These are the package's softname if it was extracted, plus each library extracted in this
    // chain.
    const QStringList names = m_chain->finishedNames();
    m_installedNames += names;
    if (names.contains(softname))
        config::prepareRestoreFiles(softname);
    // This is false when any extraction in the chain failed, including one of a library.
    emit rowFinished(m_currentRow, m_chain->allExtracted());
    ++m_currentRow;
    downloadNext(false);
}

void Installer::finishInstall()
{
    QFile::remove(installerArchive());
    writeInstalledApps();
    *m_busy = false;
    emit finished();
}

void Installer::writeInstalledApps()
{
    const QJsonObject catalogue = json::readObject(appsJsonPath);
    // When the registry cannot be written, the installer marker stays in place.
    if (!registry::write(recordsFor(m_installedNames, catalogue)))
        return;
    // The check rereads the registry, so it judges the state just written.
    if (installComplete(catalogue, registry::read()))
        QFile::remove(installerMarker());
}

} // namespace firstrun
