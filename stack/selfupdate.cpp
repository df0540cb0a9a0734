#include "stack/selfupdate.h"

#include "stack/archive/archive.h"
#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/instanceguard.h"
#include "stack/paths.h"
#include "stack/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>

#include <atomic>
#include <cstdio>

namespace selfupdate {

namespace {
RestartPlan g_captured;
bool g_haveCaptured = false;
RestartHook g_hook;
std::function<void(const QString &)> g_beforeFile;

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Removes whatever stands at path: a file, a link or a whole folder.
bool removeEntry(const QString &path)
{
    const QFileInfo fi(path);
    if (fi.isDir() && !fi.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// rename(2) itself: it replaces a file at the new name, and it never falls
// back to copying, which would rewrite a file a running program has open.
bool renameOver(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool standsThere(const QString &path)
{
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}
} // namespace

QString asideFolder(const QString &root) { return root + QStringLiteral("/zelvo/zelvo_del"); }

bool linkAllowed(const QUrl &link)
{
    const QString scheme = link.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(QUrl(settings::vendorApiUrl()).host());
}

AsideMoves::AsideMoves(const QString &root) : m_root(root), m_aside(asideFolder(root)) {}

AsideMoves::Step AsideMoves::moveAside(const QString &relativePath)
{
    const QString installed = m_root + "/" + relativePath;
    // The unpacking asks only for names that stay inside the root and whose
    // folders lead nowhere else; anything else is left alone here too.
    if (!paths::staysUnder(m_root, installed))
        return Step::Skip;
    // A second entry of the same name must not send the first one's new file
    // aside over the installed one.
    if (m_seen.contains(relativePath))
        return Step::Write;
    m_seen.insert(relativePath);
    const QFileInfo fi(installed);
    if (!standsThere(installed)) {
        m_created << relativePath;
        return Step::Write;
    }
    if (fi.isDir() && !fi.isSymLink())
        return Step::Write; // installed folders stay; writing the file over one fails
    const QString aside = m_aside + "/" + relativePath;
    // A file of that name there is a copy left by an earlier update.
    if (standsThere(aside))
        removeEntry(aside);
    QDir().mkpath(QFileInfo(aside).path());
    if (!renameOver(installed, aside))
        return Step::Failed;
    m_moved << relativePath;
    return Step::Write;
}

QStringList AsideMoves::rollBack(const QStringList &written)
{
    QStringList notRestored;
    for (const QString &rel : qAsConst(m_moved)) {
        const QString installed = m_root + "/" + rel;
        // A file standing at the name is replaced, a folder is not.
        const QFileInfo now(installed);
        if (now.isDir() && !now.isSymLink())
            removeEntry(installed);
        if (!renameOver(m_aside + "/" + rel, installed))
            notRestored << rel;
    }
    const QSet<QString> wrote(written.begin(), written.end());
    for (const QString &rel : qAsConst(m_created))
        if (wrote.contains(rel))
            QFile::remove(m_root + "/" + rel);
    m_moved.clear();
    m_created.clear();
    m_seen.clear();
    return notRestored;
}

UnpackOutcome unpackUpdate(const QString &root, const QString &zipPath, const std::function<bool()> &cancelled,
                           const std::function<void(qint64, qint64)> &progress)
{
    UnpackOutcome out;
    // A link in its place would carry the installed files somewhere else.
    if (QFileInfo(asideFolder(root)).isSymLink())
        QFile::remove(asideFolder(root));
    QDir().mkpath(asideFolder(root));
    AsideMoves moves(root);
    std::atomic_bool keepGoing{true};
    bool stopped = false;
    bool moveFailed = false;

    archive::Options options;
    options.target = root;
    options.keepGoing = &keepGoing;
    options.progress = progress;
    options.beforeWrite = [&](const QString &rel) {
        if (g_beforeFile)
            g_beforeFile(rel);
        if (cancelled && cancelled()) {
            stopped = true;
        } else {
            const AsideMoves::Step step = moves.moveAside(rel);
            if (step != AsideMoves::Step::Failed)
                return step == AsideMoves::Step::Write;
            moveFailed = true;
            out.error = QStringLiteral("Could not move %1 aside").arg(rel);
        }
        keepGoing = false;
        return false;
    };
    const archive::Result r = archive::extract(zipPath, archive::Format::Zip, options);
    if (!r.opened) {
        out.kind = UnpackOutcome::Unreadable;
        out.error = r.error;
        return out;
    }
    // A cancel that comes after the last file still gives the update up.
    const bool gaveUp = stopped || (cancelled && cancelled());
    if (r.complete && !r.cancelled && !moveFailed && !gaveUp) {
        out.kind = UnpackOutcome::Complete;
        out.written = r.written;
        return out;
    }
    out.kind = gaveUp && !moveFailed && r.error.isEmpty() ? UnpackOutcome::Cancelled : UnpackOutcome::Failed;
    if (out.error.isEmpty())
        out.error = r.error;
    out.notRestored = moves.rollBack(r.written);
    return out;
}

void setBeforeFileHook(std::function<void(const QString &)> hook) { g_beforeFile = std::move(hook); }

bool writePendingVersion(const QString &root, const QString &version)
{
    return bytefile::writeAtomic(root + QStringLiteral("/zelvo/data/update_pending.txt"), version.toLocal8Bit());
}

void captureProgram(const QString &absolutePath, const QStringList &arguments)
{
    g_captured.program = absolutePath;
    g_captured.arguments = arguments;
    g_haveCaptured = true;
}

RestartPlan restartPlan()
{
    RestartPlan plan = g_captured;
    if (!g_haveCaptured) {
        plan.program = QCoreApplication::applicationFilePath();
        plan.arguments = QCoreApplication::arguments().mid(1);
    }
    plan.workingDirectory = rootPath;
    return plan;
}

void setRestartHook(RestartHook hook) { g_hook = std::move(hook); }

bool restart()
{
    const RestartPlan plan = restartPlan();
    if (g_hook) {
        g_hook(plan);
        return true;
    }
    // The new instance must find both guards free, or it ends at once as a
    // second instance.
    InstanceGuard::releaseCurrent();
    const bool started = QProcess::startDetached(plan.program, plan.arguments, plan.workingDirectory);
    QCoreApplication::quit();
    return started;
}

} // namespace selfupdate
