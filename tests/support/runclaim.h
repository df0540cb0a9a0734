#pragma once
// What a test run keeps outside a folder of its own while it runs (a scratch
// folder in the shared temporary folder, cgroups of the machine's) is named
// by a claim: a file locked for as long as the run's process lives. The
// kernel lets the lock go however the process ends, SIGKILL included, and
// never while it lives, whatever number it has: so a later run that finds a
// claim's lock free removes what the claim names, and nothing of a live
// run's. Before it claims a name, a new claim sweeps what ended runs left.
//     RunClaim scratch(QDir::tempPath(), "scratch-", [](const QString &name) {
//         return RunClaim::removeFolder(QDir::tempPath() + '/' + name);
//     });
//     QDir().mkdir(QDir::tempPath() + '/' + scratch.name());
#include <QString>

#include <functional>

class RunClaim
{
public:
    // Removes what the claim of name covers; true when nothing of it is left.
    using Removal = std::function<bool(const QString &name)>;

    // Sweeps the ended claims of prefix in folder, then claims a name that
    // no claim there holds: prefix and six random letters or digits, the
    // claim being the file of that name and ".claim" in folder.
    RunClaim(const QString &folder, const QString &prefix, Removal removal);
    // Removes what the name covers, and the claim once nothing is left of it
    // (else a later run's sweep tries again).
    ~RunClaim();
    RunClaim(const RunClaim &) = delete;
    RunClaim &operator=(const RunClaim &) = delete;

    // A Removal's part for a folder: removes it with all it holds where it
    // is a folder of this user's own, no link (anyone may make one of that
    // name in a shared temporary folder); true when none of that name is left.
    static bool removeFolder(const QString &folder);

    // "" when no name could be claimed; error() says why.
    QString name() const { return m_name; }
    QString error() const { return m_error; }

private:
    // Removes what the claims of ended runs name, and their claims.
    void sweep() const;

    const QString m_folder, m_prefix;
    const Removal m_removal;
    QString m_name, m_error;
    int m_fd = -1;
};
