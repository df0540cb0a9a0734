#pragma once
// The self-update without its window: which archive addresses are taken, how
// the update archive is unpacked over the install root with every replaced
// file kept in "/zelvo/zelvo_del", what a failed or interrupted update puts
// back, the pending version for the next start, and how the program starts
// itself again.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace selfupdate {

// root + "/zelvo/zelvo_del": where the replaced files wait for the next start.
QString asideFolder(const QString &root);
// root + "/update.zip": where the update archive is downloaded to.
QString archivePath(const QString &root);

// An update archive is fetched over HTTPS only; plain HTTP is taken while the
// vendor API address of the settings is a loopback one (a local test vendor).
bool linkAllowed(const QUrl &link);

// The record of an update that has not finished, inside the aside folder.
// While it stands, the aside folder holds the only copy of every file the
// update has moved, and nothing may delete it.
QString recordPath(const QString &root);

struct UnpackOutcome
{
    enum Kind { Complete, Unreadable, Failed, Cancelled };
    Kind kind = Failed;
    QStringList written; // files of the archive in place, when complete
    QStringList notRestored; // files a roll-back could not put back (the record then stays)
    QString error; // why, and what could not be put back and where it is kept
};

// Unpacks the zip archive zipPath over root and notes fromVersion as the
// pending version. Nothing is changed (Failed, and error says why) when the
// aside folder or the pending version's file would lie outside root once
// links are resolved. Before anything is moved, a record of every file the
// archive may replace or add and of every folder it may make is put on disk;
// then each installed file it replaces is renamed into the aside folder (so a
// running program keeps its open file), the new files are written, and the
// record goes only once all of them are on disk: a process killed at any
// point leaves a record from which recoverInterruptedUpdate restores the old
// installation. Stops before the next file when cancelled() returns true.
// Anything but Complete leaves the installation as it was before.
UnpackOutcome unpackUpdate(const QString &root, const QString &zipPath, const QString &fromVersion,
                           const std::function<bool()> &cancelled,
                           const std::function<void(qint64 done, qint64 total)> &progress);

struct Recovery
{
    bool interrupted = false; // a record of an unfinished update stood
    QStringList notRestored; // what could not be put back or removed; the record stays for the next start
    QStringList skipped; // names of the record that no update writes (outside the root): left alone
    QString root;
    // The log line for the start-up; empty when there was nothing to undo.
    QString line() const;
};
// At start-up, before anything reads the installation: an update that did not
// finish is undone from its record. Every file it moved aside goes back over
// whatever stands in its place, the files and folders it added go, with the
// temporary files of a write it cut short, then the aside folder. A run cut
// short by another kill is taken up again by the next. A name of the record
// that leads outside the root (through "..", or through a link in the root
// or in the aside folder) is left alone; where a copy of it waits in the
// aside folder, or a link there stands where the update has files of its
// own, nothing is removed: the copies, the record and the aside folder stay
// and the line says where. The downloaded archive and what a cut download
// left beside it go too.
Recovery recoverInterruptedUpdate(const QString &root);

// Removes the aside folder of a finished update (or a link in its place);
// false, and nothing removed, while the record of an unfinished one stands
// there or the folder could not be removed.
bool removeAsideFolder(const QString &root);

// Tests only: called on the unpacking thread before each file entry is
// written, so a test can hold the job at a known point.
void setBeforeFileHook(std::function<void(const QString &relativePath)> hook);
// Tests only: called after each step that changes the disk, in the update and
// in its roll-back, with the step's name; a test kills the process there.
void setStepHook(std::function<void(const char *step)> hook);

// root + "/zelvo/data/update_pending.txt" replaced by exactly the bytes of
// version in the local 8-bit encoding, its folder made when missing. False,
// and error says why, when it could not be written.
bool writePendingVersion(const QString &root, const QString &version, QString *error = nullptr);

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
