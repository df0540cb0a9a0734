#include "stack/packages/packageprocesses.h"

#include "platform/processes.h"
#include "stack/control/runstate.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/packageinfo.h"
#include "stack/registry.h"
#include "stack/paths.h"

#include <QFile>
#include <QSet>

#include <algorithm>

namespace packageprocesses {

namespace {
// Whose a process is, as far as it can be told.
enum class Owner {
    Unknown, // nothing tells
    Own, // the package's, for certain
    Other, // another installed package's, for certain
    Doubt, // both pid files name it
};

// What the one proof tells of a process (runstate's ties and records): the
// package's own programs, the server its record or pid file names; and the
// same for each other installed package. Unknown when nothing tells.
class Ownership
{
public:
    Ownership(const QString &softname, const QString &procRoot)
        : m_realRoot(paths::realPath(QFile::encodeName(rootPath))),
          m_procRoot(procRoot),
          m_own(runstate::ownPrograms(softname)),
          m_ownPid(runstate::provablyOwnProcess(softname, procRoot))
    {
        for (const QJsonObject &record : registry::records()) {
            const QString name = json::str(record, "name");
            if (name == softname || !paths::isPlainName(name))
                continue;
            m_others << runstate::ownPrograms(name);
            if (const qint64 pid = runstate::provablyOwnProcess(name, procRoot))
                m_othersPids.insert(pid);
        }
    }
    bool valid() const { return !m_realRoot.isEmpty(); }

    // The place under the root a process runs from: its program, or else
    // (a machine's program) its working folder; empty when neither lies
    // under the root. What runs from there may be a package's, and keeps
    // its files from being touched, though where it works proves nothing.
    QByteArray place(const platform::ProcessPlace &p) const
    {
        if (!p.program.isEmpty() && paths::isWithinReal(m_realRoot, p.program))
            return p.program;
        if (!p.workingFolder.isEmpty() && paths::isWithinReal(m_realRoot, p.workingFolder))
            return p.workingFolder;
        return {};
    }

    Owner of(const platform::ProcessPlace &p) const
    {
        if (p.pid <= 0)
            return Owner::Unknown; // gone meanwhile
        const bool own = p.pid == m_ownPid || m_own.runBy(p.pid, m_procRoot);
        const bool other = m_othersPids.contains(p.pid) ||
                           std::any_of(m_others.cbegin(), m_others.cend(),
                                       [&](const runstate::OwnPrograms &o) { return o.runBy(p.pid, m_procRoot); });
        if (own || other)
            return own && other ? Owner::Doubt : own ? Owner::Own : Owner::Other;
        return Owner::Unknown;
    }

private:
    QByteArray m_realRoot;
    QString m_procRoot;
    runstate::OwnPrograms m_own;
    qint64 m_ownPid = 0;
    QVector<runstate::OwnPrograms> m_others;
    QSet<qint64> m_othersPids; // what the other packages' pid files name
};
} // namespace

QVector<Process> running(const QString &softname, const QString &procRoot)
{
    QVector<Process> out;
    if (!paths::isPlainName(softname))
        return out;
    const Ownership ownership(softname, procRoot);
    if (!ownership.valid())
        return out;
    // The panel runs in the root too: a description naming it (or what
    // started it) names no server of the package, and the servers it
    // started are told by themselves, not by their parent.
    const QList<qint64> panel = platform::selfAndAncestors(0, procRoot);
    for (const platform::ProcessPlace &p : platform::processesNamed(PackageInfo::load(softname).process(), procRoot)) {
        if (panel.contains(p.pid))
            continue;
        Owner owner = ownership.of(p);
        // Nothing of its own tells: the nearest ancestor that tells does (a
        // server's worker is its master's).
        if (owner == Owner::Unknown) {
            const QList<qint64> ancestors = platform::selfAndAncestors(p.pid, procRoot);
            for (int k = 1; k < ancestors.size() && owner == Owner::Unknown; ++k) {
                if (panel.contains(ancestors.at(k)))
                    break;
                owner = ownership.of(platform::processPlace(ancestors.at(k), procRoot));
            }
        }
        if (owner == Owner::Other || (owner == Owner::Unknown && ownership.place(p).isEmpty()))
            continue;
        out.append({p.pid, p.name, owner == Owner::Own});
    }
    return out;
}

QString stillRunsLine(const QString &fullname, const QString &done, const Process &process)
{
    return QStringLiteral("%1 was not %2: it still runs (%3, pid %4)")
            .arg(fullname, done, process.program, QString::number(process.pid));
}

} // namespace packageprocesses
