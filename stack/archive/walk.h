#pragma once
// The way from an archive's entry names to places inside the target folder,
// shared by the zip and the tar.gz side. Every folder on an entry's way is
// checked before it is made: a link is followed only when its real place lies
// inside the target, so nothing is ever created through a link that leads out.
// Folders are handed out by their real paths (links resolved), which lets the
// writer refuse every link on a path it is given.
#include <QHash>
#include <QString>
#include <QStringList>

namespace archive {
enum class Step { Ok, Escapes, Failed };

// An entry name with backslashes turned into slashes and without empty, "."
// and trailing components: the relative path it lands at ("" for the target).
QString relativeName(const QString &name);
// True when the name contains one of the exclusion texts.
bool isExcluded(const QString &name, const QStringList &excludes);

class Walk
{
public:
    // Enters the target, made when missing. Under the install root every
    // folder on the way is checked against the root, so a link in
    // "/packages" cannot send the archive elsewhere.
    Step open(const QString &target);
    QString realTarget() const { return m_realTarget; }

    // The real path of the folder relative (a relativeName), made when missing.
    Step enter(const QString &relative, QString *real);
    // Something that is no folder was renamed over relative: a folder handed
    // out for it before no longer stands there.
    void replaced(const QString &relative);
    // True when a link at folder (a real path) pointing at linkTarget leads
    // to the target or below it, and ".." appears only at its start (after a
    // named component it could climb from wherever a link there leads).
    bool linkStaysInside(const QString &folder, const QString &linkTarget) const;

private:
    QString m_realTarget;
    QHash<QString, QString> m_entered; // relative folder -> its real path, for this run
};

// A name for a new file in folder (a real path) that nothing uses yet.
QString freshName(const QString &folder);
} // namespace archive
