#pragma once
// The way from an archive's entry names to places inside the target folder,
// shared by the zip and the tar.gz side. Names are bytes, as the archive
// holds them: never decoded and encoded again, so two names that differ only
// in bytes that are no valid text stay two files.
//
// Every folder on an entry's way is checked before it is made: a link is
// followed only when its real place lies inside the target, so nothing is
// ever created through a link that leads out. Folders are handed out by
// their real paths (links resolved), which lets the disk writer refuse every
// link on a path it is given, and by a descriptor open on them, so that a
// file is created and renamed into place relative to the folder that was
// checked, not through a path looked up again.
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace archive {
// Missing: a folder on the way is not there (only when nothing is made).
enum class Step { Ok, Escapes, Failed, Missing };
// Whether a walk makes the folders that are missing on its way.
enum class Make { Yes, No };

// An entry name with backslashes turned into slashes and without empty, "."
// and trailing components: the relative path it lands at ("" for the target).
QByteArray relativeName(const QByteArray &name);
// The exclusion texts as an entry name holds them (UTF-8).
QList<QByteArray> excludesOf(const QStringList &excludes);
// True when the name contains one of the exclusions.
bool isExcluded(const QByteArray &name, const QList<QByteArray> &excludes);
// An entry name as text, for messages and the lists of a Result only.
inline QString shown(const QByteArray &name) { return QFile::decodeName(name); }

// A folder on an entry's way.
struct Folder
{
    QByteArray real; // its real path
    int fd = -1; // open on it, owned by the walk: valid until its next enter
};

class Walk
{
public:
    Walk() = default;
    ~Walk();
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

    // Enters the target, made when missing. Under the install root every
    // folder on the way is checked against the root, so a link in
    // "/packages" cannot send the archive elsewhere. With sweep, the
    // temporary files standing in the target and in each folder entered
    // later (not made) go as the walk first reaches it.
    Step open(const QString &target, bool sweep = false);
    const QByteArray &realTarget() const { return m_realTarget; }

    // The folder relative (a relativeName), made when missing unless make
    // says No.
    Step enter(const QByteArray &relative, Folder *folder, Make make = Make::Yes);
    // Something that is no folder was renamed over relative: a folder handed
    // out for it before no longer stands there.
    void replaced(const QByteArray &relative);
    // Notes that real (a file, a link or a folder) was made where nothing
    // stood; inside a folder made in this run it is that folder's already.
    void noteMade(const QByteArray &real, bool isFolder);
    // What was made, outermost first (see Result::made).
    const QList<QByteArray> &made() const { return m_made; }
    // True when a link in folder (a real path) pointing at linkTarget leads
    // to the target or below it, and ".." appears only at its start (after a
    // named component it could climb from wherever a link there leads).
    bool linkStaysInside(const QByteArray &folder, const QByteArray &linkTarget) const;

private:
    // Notes the folder reached at relative; closes the descriptors kept so
    // far first when there are many.
    void keep(const QByteArray &relative, const Folder &folder);
    int descriptor(const QByteArray &relative);
    void closeAll();

    QByteArray m_realTarget;
    bool m_sweep = false;
    QHash<QByteArray, Folder> m_entered; // relative folder -> where it is, for this run
    int m_open = 0;
    QList<QByteArray> m_made;
    QSet<QByteArray> m_madeFolders; // every folder made, listed or not
};

// True when something (a link included, not followed) stands at name in the open folder.
bool standsAt(int folder, const QByteArray &name);

// A new file of a fresh name in an open folder, written and then renamed
// into place whole, so that a file that fails half way never stands at the
// entry's name and a link standing there is replaced, not written through.
class NewFile
{
public:
    NewFile() = default;
    ~NewFile() { discard(); } // a file not committed goes
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    // Makes the file in the open folder; what follows works in that folder.
    bool create(int folder);
    int fd() const { return m_fd; }
    const QByteArray &name() const { return m_name; }
    // At the end of what was written, or at offset when it is 0 or more.
    bool write(const char *data, qint64 size, qint64 offset = -1);
    // Closes the file and renames it to name in the folder.
    bool commit(const QByteArray &name);
    void discard();
    // Why the last step failed, as the system says it.
    QString error() const { return m_error; }

private:
    bool fail();

    int m_folder = -1;
    int m_fd = -1;
    QByteArray m_name;
    QString m_error;
};
} // namespace archive
