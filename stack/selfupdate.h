#pragma once
// The self-update without its window: which archive addresses are taken, how
// the update archive is unpacked over the install root with every replaced
// file kept in "/zelvo/zelvo_del", what a failed update puts back, the pending
// version for the next start, and how the program starts itself again.
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace selfupdate {

// root + "/zelvo/zelvo_del": where the replaced files wait for the next start.
QString asideFolder(const QString &root);

// An update archive is fetched over HTTPS only; plain HTTP is taken while the
// vendor API address of the settings is a loopback one (a local test vendor).
bool linkAllowed(const QUrl &link);

// The installed files an update replaces. Each is renamed (so a running
// program keeps its open file) to the same relative path under the aside
// folder just before its new version is written; an update that does not
// complete puts them all back.
class AsideMoves
{
public:
    explicit AsideMoves(const QString &root);

    enum class Step {
        Write, // moved aside, or nothing installed there: the new file may come
        Skip, // the name leads out of the root: neither moved nor written
        Failed // an installed file could not be moved: writing over it would lose the only copy
    };
    // Called before the entry relativePath is written. An installed file there
    // goes aside, replacing an older copy of the same name; a path with
    // nothing installed is noted as new.
    Step moveAside(const QString &relativePath);
    // Moves every file back over whatever the update wrote in its place and
    // removes the new files among written; the paths it could not restore.
    QStringList rollBack(const QStringList &written);

    const QStringList &moved() const { return m_moved; }

private:
    QString m_root;
    QString m_aside;
    QStringList m_moved;
    QStringList m_created;
    QSet<QString> m_seen;
};

struct UnpackOutcome
{
    enum Kind { Complete, Unreadable, Failed, Cancelled };
    Kind kind = Failed;
    QStringList written; // files of the archive in place, when complete
    QStringList notRestored; // files a roll-back could not put back
    QString error;
};

// Unpacks the zip archive zipPath over root, moving each replaced file aside
// first. Stops before the next file when cancelled() returns true. Anything
// but Complete leaves the installation as it was before.
UnpackOutcome unpackUpdate(const QString &root, const QString &zipPath, const std::function<bool()> &cancelled,
                           const std::function<void(qint64 done, qint64 total)> &progress);

// Tests only: called on the unpacking thread before each file entry is
// handled, so a test can hold the job at a known point.
void setBeforeFileHook(std::function<void(const QString &relativePath)> hook);

// root + "/zelvo/data/update_pending.txt" replaced by exactly the bytes of
// version in the local 8-bit encoding.
bool writePendingVersion(const QString &root, const QString &version);

// Where and how the program starts itself again.
struct RestartPlan
{
    QString program; // absolute path as it was at start-up
    QStringList arguments;
    QString workingDirectory; // the install root
};
// Called once at start-up, before anything can move the program's file: after
// an update the running file lies in the aside folder.
void captureProgram(const QString &absolutePath, const QStringList &arguments);
RestartPlan restartPlan();

// What a restart does; tests put their own.
using RestartHook = std::function<void(const RestartPlan &)>;
void setRestartHook(RestartHook hook);
// Releases the single-instance guards, starts the program again detached in
// the install root and ends the event loop. With a hook set, only the hook
// runs. False when the new start failed.
bool restart();

} // namespace selfupdate
