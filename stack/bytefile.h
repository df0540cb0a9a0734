#pragma once
// Whole-file byte access for configuration files. They are edited as bytes so
// that any encoding survives outside the parts the panel rewrites.
//
// Every file the panel saves goes through AtomicFile: the content is written
// to a new file of a fresh name in the target's folder and renamed over the
// target. A crash leaves the old or the new content, and a target that is a
// link (symbolic or hard) is replaced by the new file instead of being
// written through, so a link can never carry a write to another place.
#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <functional>

namespace bytefile {
// Reads the whole regular file; false (and *out untouched) when it cannot be read.
bool read(const QString &path, QByteArray *out);
// Like read, but only when the file's real location (links resolved) lies
// below the install root (paths::isInsideRoot): a link that leads elsewhere
// reads as unreadable.
bool readInRoot(const QString &path, QByteArray *out);
// Writes all size bytes to the open file fd, at its position or, with an
// offset of 0 or more, at that offset. False (errno says why) on the first
// write that fails or writes nothing.
bool writeAll(int fd, const char *data, qint64 size, qint64 offset = -1);

class AtomicFile
{
public:
    // Durable puts the data and the rename on disk before commit returns; Fast
    // leaves that to the system (for the many files of an archive).
    enum class Sync { Durable, Fast };

    explicit AtomicFile(const QString &target, Sync sync = Sync::Durable);
    ~AtomicFile(); // a file that was not committed is removed
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Creates the temporary file beside the target; never opens an existing
    // name. With scratch, the temporary file has that name instead: whatever
    // stands there (a link included) is removed first, never written through.
    bool open(const QString &scratch = QString());
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    // The mode the new file gets instead of the existing target's.
    void setPermissions(QFileDevice::Permissions permissions) { m_permissions = permissions; }
    // Renames the written file over the target. An existing regular target
    // passes its permissions on.
    bool commit();
    // Removes the temporary file; the target stays as it was.
    void cancel();
    // Why the last step failed.
    QString errorString() const { return m_error; }
    // The system's own words for it ("No space left on device").
    QString reason() const { return m_reason; }
    // The last commit failed because the temporary file lies on another file system.
    bool crossDevice() const { return m_crossDevice; }

private:
    bool fail(const QString &what);

    QString m_target;
    QByteArray m_temp;
    Sync m_sync;
    int m_fd = -1;
    QString m_error;
    QString m_reason;
    bool m_crossDevice = false;
    QFileDevice::Permissions m_permissions;
};

// A fresh name for a file that is written and then renamed into place, as
// AtomicFile and the archive unpacker make them.
QByteArray temporaryName();
// True for a name temporaryName gives: one that stands after the writer was
// killed is a leftover nothing else refers to.
bool isTemporaryName(const QString &fileName);
// Removes the temporary files (by that name) that stand in the open folder,
// by their bytes and never through a link: what writers killed half way
// left there. The folder's descriptor stays open and unmoved. removed, when
// given, is called after each file that went.
void removeTemporaries(int folder, const std::function<void()> &removed = {});

// Replaces the file's content in one step. False leaves the file as it was and,
// when error is given, says why.
bool writeAtomic(const QString &path, const QByteArray &bytes, QString *error = nullptr);
// The same through a scratch file of a fixed name (anything at that name, a
// link included, is removed first, never written through). A scratch file on
// another file system than the target falls back to writeAtomic.
bool writeAtomicVia(const QString &scratch, const QString &path, const QByteArray &bytes, QString *error = nullptr);
} // namespace bytefile
