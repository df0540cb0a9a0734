// The self-update's unpacking over an install root: the replaced files kept
// aside at their relative paths, the new ones in place, and an update that
// fails, is given up or is killed at any step leaving the installation as it
// was.
#include "stack/bytefile.h"
#include "stack/config/phpscripts.h"
#include "stack/globals.h"
#include "stack/instanceguard.h"
#include "stack/net/selfupdate.h"
#include "support/filetree.h"
#include "support/fixture.h"
#include "devkit/zipbuilder.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
ino_t inode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Flips a byte of the named entry's stored data, so that reading it fails.
void damage(QByteArray &zip, const QString &name)
{
    const int nameAt = zip.indexOf(name.toUtf8());
    const int header = nameAt - 30;
    const int extra = uchar(zip[header + 28]) | uchar(zip[header + 29]) << 8;
    const int data = nameAt + name.toUtf8().size() + extra;
    zip[data + 4] = char(zip[data + 4] ^ 0x55);
}

// An installation of the old build.
void installOld(const Fixture &fx)
{
    fx.write("/Zelvo.exe", "old exe");
    fx.write("/zelvo/bin/tool.txt", "old tool");
    fx.write("/zelvo/keep.txt", "untouched");
}

const ZipEntries kNewBuild = {{"zelvo/", ""},
                              {"zelvo/bin/", ""},
                              {"Zelvo.exe", "new exe"},
                              {"zelvo/bin/tool.txt", "new tool"},
                              {"zelvo/bin/fresh.txt", "fresh"},
                              {"zelvo/new/deep/page.html", "page"},
                              {"upgrade.php", "<?php"}};

selfupdate::UnpackOutcome unpack(const Fixture &fx, const std::function<bool()> &cancelled = {})
{
    return selfupdate::unpackUpdate(fx.root(), fx.path("/update.zip"), "4.3", cancelled, {});
}

// Everything below folder, folders, links and modes included.
QMap<QString, QByteArray> treeBelow(const QString &folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi = it.fileInfo();
        QByteArray &entry = out[path.mid(folder.size())];
        if (fi.isSymLink()) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            entry = "link to " + QByteArray(target, int(qMax<ssize_t>(n, 0)));
        } else if (fi.isDir()) {
            entry = "folder";
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            entry = "file " + QByteArray::number(int(fi.permissions()), 16) + " " + f.readAll();
        }
    }
    return out;
}

// The paths at which two trees differ, for a failure message.
QString differences(const QMap<QString, QByteArray> &now, const QMap<QString, QByteArray> &expected)
{
    QStringList out;
    QMap<QString, QByteArray> all = now;
    all.insert(expected);
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        if (now.value(it.key(), "(none)") != expected.value(it.key(), "(none)"))
            out << it.key() + ": " + now.value(it.key(), "(none)").left(40) + " instead of " +
                            expected.value(it.key(), "(none)").left(40);
    return out.join("; ");
}

// The next start as far as the aside folder goes: an unfinished update is
// undone, a finished one's copies go (no migration script is pending).
void nextStart(const Fixture &fx)
{
    selfupdate::recoverInterruptedUpdate(fx.root());
    QCOMPARE(scripts::finishPendingUpdate(), 0);
}

// Runs the update's file steps (or the start-up recovery) in a process that
// dies where the arguments say (see updatestep.cpp); the names of the steps
// passed.
struct StepRun
{
    bool killed = false;
    QStringList steps;
};
StepRun runSteps(const QStringList &arguments)
{
    QProcess p;
    p.start(QString::fromLocal8Bit(ZELVO_UPDATESTEP), arguments);
    if (!p.waitForFinished(30000))
        qFatal("the update step helper did not end");
    StepRun r;
    r.killed = p.exitStatus() == QProcess::CrashExit;
    r.steps = QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (!r.killed && p.exitCode() != 0)
        qFatal("the update step helper failed: %s", p.readAllStandardError().constData());
    return r;
}

// An update record as another program might have written it.
QByteArray recordOf(const QList<QPair<QByteArray, QString>> &lines)
{
    QByteArray out = "zelvo update record\n";
    for (const auto &line : lines)
        out += line.first + ' ' + line.second.toUtf8().toPercentEncoding() + '\n';
    return out + "end\n";
}
} // namespace

class TestSelfUpdate : public QObject
{
    Q_OBJECT
private slots:
    void replacedFilesGoAside_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("folder entries") << "folders";
        QTest::newRow("no folder entries") << "files only";
        QTest::newRow("stale copy of an earlier update") << "stale";
        QTest::newRow("the same name twice") << "twice";
    }
    void replacedFilesGoAside()
    {
        QFETCH(QString, layout);
        Fixture fx;
        installOld(fx);
        ZipEntries entries = kNewBuild;
        if (layout == "files only")
            entries = entries.mid(2);
        if (layout == "stale")
            fx.write("/zelvo/zelvo_del/zelvo/bin/tool.txt", "older tool");
        if (layout == "twice")
            entries.append(qMakePair(QString("zelvo/bin/tool.txt"), QByteArray("new tool")));
        fx.write("/update.zip", zipBytes(entries));
        const ino_t oldExe = inode(fx.path("/Zelvo.exe"));

        const selfupdate::UnpackOutcome out = unpack(fx);
        QCOMPARE(out.kind, selfupdate::UnpackOutcome::Complete);
        QMap<QString, QByteArray> expected{{"/Zelvo.exe", "new exe"},
                                           {"/zelvo/bin/tool.txt", "new tool"},
                                           {"/zelvo/bin/fresh.txt", "fresh"},
                                           {"/zelvo/new/deep/page.html", "page"},
                                           {"/upgrade.php", "<?php"},
                                           {"/zelvo/data/update_pending.txt", "4.3"},
                                           {"/zelvo/keep.txt", "untouched"},
                                           {"/zelvo/zelvo_del/Zelvo.exe", "old exe"},
                                           {"/zelvo/zelvo_del/zelvo/bin/tool.txt", "old tool"}};
        QMap<QString, QByteArray> now = filesBelow(fx.root());
        now.remove("/update.zip");
        QCOMPARE(now, expected);
        // Moved, not copied: a running program keeps the file it has open.
        QCOMPARE(inode(fx.path("/zelvo/zelvo_del/Zelvo.exe")), oldExe);
    }

    void anUpdateThatDoesNotCompletePutsEverythingBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("kind");
        // clang-format off
        QTest::newRow("damaged entry mid-archive") << "damaged" << int(selfupdate::UnpackOutcome::Failed);
        QTest::newRow("a folder where a file goes") << "folder" << int(selfupdate::UnpackOutcome::Failed);
        QTest::newRow("given up after two files") << "cancel" << int(selfupdate::UnpackOutcome::Cancelled);
        QTest::newRow("given up after the last file") << "cancel late" << int(selfupdate::UnpackOutcome::Cancelled);
        QTest::newRow("unreadable archive") << "garbage" << int(selfupdate::UnpackOutcome::Unreadable);
        QTest::newRow("pending version not written") << "pending" << int(selfupdate::UnpackOutcome::Failed);
        // clang-format on
    }
    void anUpdateThatDoesNotCompletePutsEverythingBack()
    {
        QFETCH(QString, how);
        QFETCH(int, kind);
        Fixture fx;
        installOld(fx);
        fx.write("/www/index/page.html", "a folder in the installation");
        ZipEntries entries = kNewBuild;
        entries.insert(4, {"zelvo/bin/big.txt", QByteArray("a line of the new build\n").repeated(200)});
        if (how == "folder")
            entries.insert(5, {"www/index", "a file"});
        QByteArray zip = zipBytes(entries);
        if (how == "damaged")
            damage(zip, "zelvo/bin/big.txt");
        if (how == "garbage")
            zip = "not an archive";
        fx.write("/update.zip", zip);
        // A folder in its place: the file cannot be renamed over it.
        fx.write(how == "pending" ? "/zelvo/data/update_pending.txt/in the way" : "/zelvo/data/update_pending.txt",
                 "4.1");
        const QMap<QString, QByteArray> before = treeBelow(fx.root());

        // Asked once before each file and once after the last.
        int asked = 0;
        const int fileEntries = int(
                std::count_if(entries.begin(), entries.end(), [](const auto &e) { return !e.first.endsWith('/'); }));
        const int cancelAt = how == "cancel" ? 3 : how == "cancel late" ? fileEntries + 1 : -1;
        const selfupdate::UnpackOutcome out = unpack(fx, [&] {
            ++asked;
            return asked == cancelAt;
        });
        QCOMPARE(int(out.kind), kind);
        QVERIFY(out.notRestored.isEmpty());
        QCOMPARE(treeBelow(fx.root()), before);
    }

    // A kill -9 at any step of the update, and then at any step of the next
    // start's roll-back, ends once a start has run through with the old
    // installation byte for byte, or with the new one when the kill came after
    // the update had finished; either way without the downloaded archive.
    void killedAtAnyStepLeavesTheOldOrTheNewInstallation_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("complete archive") << false;
        QTest::newRow("last entry damaged: the update undoes itself") << true;
    }
    void killedAtAnyStepLeavesTheOldOrTheNewInstallation()
    {
        QFETCH(bool, damaged);
        QByteArray zip = zipBytes({{"zelvo/", ""},
                                   {"Zelvo.exe", "new exe"},
                                   {"zelvo/bin/tool.txt", "new tool"},
                                   {"zelvo/bin/fresh.txt", "fresh"},
                                   {"zelvo/new/deep/page.html", "page"},
                                   {"www/index.html", "new index"},
                                   {"www/last.txt", "the last entry"}});
        if (damaged)
            damage(zip, "www/last.txt");
        const auto install = [&zip](const Fixture &fx) {
            installOld(fx);
            fx.write("/www/index.html", "old index");
            QFile::link("index.html", fx.path("/www/home.html"));
            QFile::setPermissions(fx.path("/Zelvo.exe"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            fx.write("/zelvo/data/update_pending.txt", "4.1");
            fx.write("/update.zip", zip);
        };
        const auto unpackArgs = [](const Fixture &fx, int killAt) {
            return QStringList{"unpack", fx.root(), fx.path("/update.zip"), QString::number(killAt)};
        };

        QMap<QString, QByteArray> oldTree;
        QMap<QString, QByteArray> newTree;
        QStringList steps;
        {
            Fixture fx;
            install(fx);
            oldTree = treeBelow(fx.root());
            oldTree.remove("/update.zip");
            const StepRun whole = runSteps(unpackArgs(fx, 0));
            QVERIFY(!whole.killed);
            steps = whole.steps;
            nextStart(fx);
            newTree = treeBelow(fx.root());
        }
        QCOMPARE(newTree.value("/zelvo/bin/tool.txt").endsWith("new tool"), !damaged);
        QCOMPARE(steps.contains("finished"), !damaged);
        const int finishedAt = steps.indexOf("finished") + 1;

        for (int k = 1; k <= steps.size(); ++k) {
            const bool finished = finishedAt > 0 && k >= finishedAt;
            // j: the step of the next start's roll-back that a second kill cuts; 0 lets it run.
            for (int j = 0;; ++j) {
                Fixture fx;
                install(fx);
                const StepRun cut = runSteps(unpackArgs(fx, k));
                QVERIFY(cut.killed);
                QCOMPARE(cut.steps.size(), k);
                StepRun undone;
                if (j > 0)
                    undone = runSteps({"recover", fx.root(), QString::number(j)});
                nextStart(fx);
                const QString where = QString("killed after step %1 (%2)").arg(k).arg(steps[k - 1]) +
                                      (undone.killed ? QString(", then the start after its step %1 (%2)")
                                                               .arg(j)
                                                               .arg(undone.steps.value(j - 1))
                                                     : QString());
                const QMap<QString, QByteArray> expected = finished ? newTree : oldTree;
                const QMap<QString, QByteArray> now = treeBelow(fx.root());
                QVERIFY2(now == expected, qPrintable(where + ": " + differences(now, expected)));
                if (j > 0 && !undone.killed)
                    break;
            }
        }
    }

    // A process that dies in the middle of writing a file, by kill -9 or by a
    // file-size limit, leaves the writer's temporary file. The next start
    // removes it with the update it belonged to, and the downloaded archive
    // with it.
    void aWriteCutShortLeavesNothingAtTheNextStart_data()
    {
        // cut: after which step the write is cut; folder: where its temporary file stands.
        QTest::addColumn<QString>("cut");
        QTest::addColumn<QString>("folder");
        // clang-format off
        QTest::newRow("the download") << "download" << "/";
        QTest::newRow("downloaded, not unpacked yet") << "none" << "";
        QTest::newRow("a file of the archive") << "moves on disk" << "/www";
        QTest::newRow("the pending version") << "written" << "/zelvo/data";
        // clang-format on
    }
    void aWriteCutShortLeavesNothingAtTheNextStart()
    {
        QFETCH(QString, cut);
        QFETCH(QString, folder);
        const QByteArray zip = zipBytes({{"Zelvo.exe", "new exe"},
                                         {"www/index.html", "new index"},
                                         {"www/big.bin", QByteArray(1 << 16, 'b')},
                                         {"www/last.txt", "the last entry"}});
        const auto install = [](const Fixture &fx) {
            installOld(fx);
            fx.write("/www/index.html", "old index");
            fx.write("/zelvo/data/update_pending.txt", "4.1");
        };
        // The cut comes with the first write after the step, at most 4096
        // bytes into a file of the archive and 1 byte into the pending version.
        int at = 0;
        {
            Fixture fx;
            install(fx);
            fx.write("/update.zip", zip);
            const QStringList steps = runSteps({"unpack", fx.root(), fx.path("/update.zip"), "0"}).steps;
            at = (cut == "written" ? steps.lastIndexOf(cut) : steps.indexOf(cut)) + 1;
        }
        Fixture fx;
        install(fx);
        const QMap<QString, QByteArray> before = treeBelow(fx.root());
        if (cut == "download") {
            QVERIFY(runSteps({"download", fx.path("/update.zip"), "5000"}).killed);
        } else {
            fx.write("/update.zip", zip);
            const QString limit = cut == "written" ? "1" : "4096";
            if (cut != "none")
                QVERIFY(runSteps({"cut", fx.root(), fx.path("/update.zip"), QString::number(at), limit}).killed);
        }
        const QStringList left = temporariesBelow(fx.root());
        QCOMPARE(left.isEmpty() ? QString() : QFileInfo(left.value(0)).path(), folder);
        QVERIFY(left.size() <= 1);
        nextStart(fx);
        const QMap<QString, QByteArray> now = treeBelow(fx.root());
        QVERIFY2(now == before, qPrintable(differences(now, before)));
    }

    // The root's "zelvo" is a link to a folder elsewhere: the aside folder
    // and the pending version's file would lie outside the root. The update
    // changes nothing and says why; a start with a record there puts nothing
    // back through the link and removes nothing, so every installed file
    // and every copy stays as it was.
    void aRootWhoseZelvoLeadsElsewhereLosesNothing_data()
    {
        QTest::addColumn<bool>("withRecord");
        QTest::newRow("the unpack step") << false;
        QTest::newRow("a start with a record") << true;
    }
    void aRootWhoseZelvoLeadsElsewhereLosesNothing()
    {
        QFETCH(bool, withRecord);
        Fixture fx;
        QTemporaryDir elsewhere;
        const QString moved = elsewhere.path() + "/Rzelvo";
        fx.write("/www/index.php", withRecord ? "new index" : "old index");
        fx.write("/www/app.php", withRecord ? "new app" : "old app");
        if (withRecord) {
            fx.write("/www/new.php", "added by the update");
            fx.write("/zelvo/zelvo_del/www/index.php", "old index");
            fx.write("/zelvo/zelvo_del/www/app.php", "old app");
            fx.write("/zelvo/zelvo_del/.zelvo-update-record",
                     recordOf({{"replaced", "www/index.php"}, {"replaced", "www/app.php"}, {"added", "www/new.php"}}));
        } else {
            fx.write("/update.zip", zipBytes({{"www/index.php", "new index"}, {"www/app.php", "new app"}}));
        }
        QVERIFY(QDir().rename(fx.path("/zelvo"), moved));
        QVERIFY(QFile::link(moved, fx.path("/zelvo")));
        const auto both = [&] {
            QMap<QString, QByteArray> t = treeBelow(fx.root());
            for (auto [k, v] : treeBelow(moved).toStdMap())
                t.insert("elsewhere" + k, v);
            return t;
        };
        const QMap<QString, QByteArray> before = both();

        if (withRecord) {
            const selfupdate::Recovery r = selfupdate::recoverInterruptedUpdate(fx.root());
            QCOMPARE(r.line(), "An unfinished ZELVO update could not be undone; it is tried again at the next start: "
                               "www/index.php, www/app.php. The files it set aside are kept in " +
                                       selfupdate::asideFolder(fx.root()) + ".");
            QCOMPARE(scripts::finishPendingUpdate(), 0);
        } else {
            QCOMPARE(runSteps({"unpack", fx.root(), fx.path("/update.zip"), "0"}).steps, QStringList());
            const selfupdate::UnpackOutcome out = unpack(fx);
            QCOMPARE(out.kind, selfupdate::UnpackOutcome::Failed);
            QCOMPARE(out.error, "ZELVO was not updated, nothing was changed: " + selfupdate::asideFolder(fx.root()) +
                                        " leads outside " + fx.root() + ".");
        }
        const QMap<QString, QByteArray> now = both();
        QVERIFY2(now == before, qPrintable(differences(now, before)));
    }

    // A record written by someone else, naming files outside the install
    // root: at "..", through a link in the root or in the aside folder. The
    // roll-back touches nothing outside and puts no link of the aside folder
    // back where the record has files below it. It still puts back what lies
    // inside; where a copy it did not put back waits in the aside folder, it
    // removes nothing and says so, else it says which names it left alone.
    void aHostileRecordTouchesNothingOutsideTheRoot_data()
    {
        QTest::addColumn<QString>("record"); // lines of "list name", split by ";"
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("left"); // what the line says could not be undone; empty: undone
        QTest::addColumn<QString>("skipped"); // what it says it left alone
        // clang-format off
        QTest::newRow("replaced ../../victimdir") << "replaced ../../victimdir" << "bait" << "" << "../../victimdir";
        QTest::newRow("replaced ../../victim") << "replaced ../../victim" << "bait" << "" << "../../victim";
        QTest::newRow("replaced through a link in the root") << "replaced www/victim" << "root link" << "www/victim" << "";
        QTest::newRow("added through a link in the root") << "added www/victim" << "root link" << "" << "www/victim";
        QTest::newRow("folder through a link in the root") << "folder www/victimdir" << "root link" << "" << "www/victimdir";
        QTest::newRow("replaced through a link in zelvo_del") << "replaced www/victim" << "aside link www" << "www/victim" << "";
        QTest::newRow("added ..") << "added .." << "" << "" << "..";
        QTest::newRow("folder www/../..") << "folder www/../.." << "root link" << "" << "www/../..";
        QTest::newRow("a link in zelvo_del with the update's files below it")
                << "replaced w;added w/victim;folder w/victimdir" << "aside link w" << "w" << "";
        QTest::newRow("the same one level deeper")
                << "replaced www/sub;added www/sub/victim;folder www/sub/victimdir" << "aside link www/sub" << "www/sub" << "";
        // clang-format on
    }
    void aHostileRecordTouchesNothingOutsideTheRoot()
    {
        QFETCH(QString, record);
        QFETCH(QString, layout);
        QFETCH(QString, left);
        QFETCH(QString, skipped);
        Fixture fx;
        const QString inst = "/a/inst";
        const QString root = fx.path(inst);
        for (const char *outside : {"/victim", "/victimdir/keep.txt", "/a/outside/victim",
                                    "/a/outside/victimdir/keep.txt", "/a/outside/.zelvo-part-0"})
            fx.write(outside, "outside the root");
        fx.write(inst + "/zelvo/tool.txt", "new tool");
        fx.write(inst + "/fresh.txt", "added by the update");
        fx.write(inst + "/zelvo/zelvo_del/zelvo/tool.txt", "old tool");
        fx.write(inst + "/www/index.html", "inside");
        if (layout == "bait") {
            // Where the aside folder's ../.. leads: the file that would go back.
            fx.write(inst + "/victim", "bait");
            fx.write(inst + "/victimdir", "bait");
        }
        if (layout == "root link") {
            QVERIFY(QDir(root + "/www").removeRecursively());
            QVERIFY(QFile::link("../outside", root + "/www"));
            fx.write(inst + "/zelvo/zelvo_del/www/victim", "bait");
        }
        if (layout.startsWith("aside link ")) {
            const QString at = root + "/zelvo/zelvo_del/" + layout.mid(11);
            QVERIFY(QDir().mkpath(QFileInfo(at).path()));
            QVERIFY(QFile::link(fx.path("/a/outside"), at));
        }
        QList<QPair<QByteArray, QString>> lines{{"replaced", "zelvo/tool.txt"}, {"added", "fresh.txt"}};
        for (const QString &line : record.split(';'))
            lines.append({line.section(' ', 0, 0).toUtf8(), line.section(' ', 1)});
        fx.write(inst + "/zelvo/zelvo_del/.zelvo-update-record", recordOf(lines));
        const auto outsideTree = [&] {
            QMap<QString, QByteArray> t = treeBelow(fx.root());
            for (auto it = t.begin(); it != t.end();)
                it = it.key() == inst || it.key().startsWith(inst + '/') ? t.erase(it) : std::next(it);
            return t;
        };
        const auto linksInTheRoot = [&] {
            QMap<QString, QByteArray> t = treeBelow(root);
            for (auto it = t.begin(); it != t.end();)
                it = it.value().startsWith("link to ") ? std::next(it) : t.erase(it);
            return t;
        };
        const QMap<QString, QByteArray> before = outsideTree();
        const QMap<QString, QByteArray> linksBefore = linksInTheRoot();

        const selfupdate::Recovery r = selfupdate::recoverInterruptedUpdate(root);
        const QMap<QString, QByteArray> now = outsideTree();
        QVERIFY2(now == before, qPrintable(differences(now, before)));
        QCOMPARE(linksInTheRoot(), linksBefore);
        QCOMPARE(fx.read(inst + "/zelvo/tool.txt"), QByteArray("old tool"));
        if (left.isEmpty()) {
            QCOMPARE(r.line(),
                     "An unfinished ZELVO update was undone. Left alone, as no update writes there: " + skipped);
            QVERIFY(!QFile::exists(root + "/fresh.txt"));
            QVERIFY(!QFileInfo::exists(selfupdate::asideFolder(root)));
        } else {
            // Nothing removed while a copy waits; the record stays for the next start.
            QCOMPARE(r.line(),
                     "An unfinished ZELVO update could not be undone; it is tried again at the next start: " + left +
                             ". The files it set aside are kept in " + selfupdate::asideFolder(root) + ".");
            QCOMPARE(fx.read(inst + "/fresh.txt"), QByteArray("added by the update"));
            QVERIFY(QFile::exists(selfupdate::recordPath(root)));
        }
    }

    // Without a readable record nothing says which files were moved: the aside
    // folder keeps them all, at this start, the next and a new update.
    void unreadableRecordKeepsTheAsideFolder()
    {
        Fixture fx;
        fx.write("/zelvo/zelvo_del/www/index.html", "the only copy");
        fx.write("/zelvo/zelvo_del/.zelvo-update-record", "zelvo update rec");
        const selfupdate::Recovery r = selfupdate::recoverInterruptedUpdate(fx.root());
        QVERIFY(r.interrupted);
        QVERIFY2(r.line().startsWith("An unfinished ZELVO update could not be undone"), qPrintable(r.line()));
        nextStart(fx);
        fx.write("/update.zip", zipBytes({{"www/index.html", "new index"}}));
        QCOMPARE(unpack(fx).kind, selfupdate::UnpackOutcome::Failed);
        QVERIFY(!QFile::exists(fx.path("/www/index.html")));
        QCOMPARE(fx.read("/zelvo/zelvo_del/www/index.html"), QByteArray("the only copy"));
    }

    void entriesLeadingOutOrIntoTheUpdatesOwnPlaceAreNeitherMovedNorWritten()
    {
        Fixture fx;
        fx.write("/outside.txt", "outside");
        fx.write("/elsewhere/b.txt", "elsewhere");
        fx.write("/inst/zelvo/outside.txt", "beside the aside folder");
        fx.write("/inst/a.txt", "old a");
        fx.write("/inst/.zelvo-update-record", "named like the update's record");
        QVERIFY(QFile::link(fx.path("/elsewhere"), fx.path("/inst/linked")));
        fx.write("/update.zip", zipBytes({{"../outside.txt", "evil"},
                                          {"../../inst/x", "evil"},
                                          {"linked/b.txt", "evil"},
                                          {"a.txt", "new a"},
                                          {".zelvo-update-record", "evil"},
                                          {"zelvo/zelvo_del/a.txt", "evil"}}));
        const selfupdate::UnpackOutcome out =
                selfupdate::unpackUpdate(fx.path("/inst"), fx.path("/update.zip"), "4.3", {}, {});
        QCOMPARE(out.kind, selfupdate::UnpackOutcome::Complete);
        QCOMPARE(filesBelow(fx.path("/inst")),
                 (QMap<QString, QByteArray>{{"/a.txt", "new a"},
                                            {"/zelvo/data/update_pending.txt", "4.3"},
                                            {"/.zelvo-update-record", "named like the update's record"},
                                            {"/zelvo/outside.txt", "beside the aside folder"},
                                            {"/zelvo/zelvo_del/a.txt", "old a"}}));
        QCOMPARE(fx.read("/outside.txt"), QByteArray("outside"));
        QCOMPARE(fx.read("/elsewhere/b.txt"), QByteArray("elsewhere"));
    }

    void pendingVersionIsThoseBytesOnly()
    {
        Fixture fx;
        fx.write("/zelvo/data/update_pending.txt", "4.2\r\nolder");
        QVERIFY(selfupdate::writePendingVersion(fx.root(), "4.3"));
        QCOMPARE(fx.read("/zelvo/data/update_pending.txt"), QByteArray("4.3"));
    }

    // The restart starts the program by its path at start-up (not by the file
    // this process runs from, which an update has moved aside), once the
    // guards are free.
    void restartStartsTheProgramOfStartUp()
    {
        Fixture fx;
        fx.installFakeServer("/Zelvo.exe");
        fx.write("/Zelvo.exe.opts", "--exit");
        selfupdate::captureProgram(fx.path("/Zelvo.exe"), {"--minimized"});
        InstanceGuard guard("zelvo-test-" + QString::number(QCoreApplication::applicationPid()), 0);
        QCOMPARE(guard.acquire(), InstanceGuard::Acquired);

        QVERIFY(selfupdate::restart());
        InstanceGuard next("zelvo-test-" + QString::number(QCoreApplication::applicationPid()), 0);
        QCOMPARE(next.acquire(), InstanceGuard::Acquired);
        const QString args = fx.path("/Zelvo.exe.args");
        QTRY_COMPARE(QFile::exists(args) ? fx.read("/Zelvo.exe.args") : QByteArray(), QByteArray("--minimized\n"));
    }

    void archiveLinkMustBeHttpsUnlessTheVendorIsLocal_data()
    {
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("allowed");
        // clang-format off
        QTest::newRow("https") << "https://api.vendor.example" << "https://dl.vendor.example/u.zip" << true;
        QTest::newRow("http, remote vendor") << "https://api.vendor.example" << "http://dl.vendor.example/u.zip" << false;
        QTest::newRow("http, vendor on 127.0.0.1") << "http://127.0.0.1:8080" << "http://127.0.0.1:8080/u.zip" << true;
        QTest::newRow("http, vendor on localhost") << "http://localhost:8080" << "http://localhost:8080/u.zip" << true;
        QTest::newRow("http, vendor on ::1") << "http://[::1]:8080" << "http://[::1]:8080/u.zip" << true;
        QTest::newRow("http, vendor on a look-alike") << "http://127.0.0.1.vendor.example" << "http://x/u.zip" << false;
        QTest::newRow("file, local vendor") << "http://127.0.0.1:8080" << "file:///tmp/u.zip" << false;
        QTest::newRow("no scheme") << "http://127.0.0.1:8080" << "127.0.0.1:8080/u.zip" << false;
        // clang-format on
    }
    void archiveLinkMustBeHttpsUnlessTheVendorIsLocal()
    {
        QFETCH(QString, vendor);
        QFETCH(QString, link);
        QFETCH(bool, allowed);
        Fixture fx;
        fx.ini("VendorApiUrl", vendor);
        QCOMPARE(selfupdate::linkAllowed(QUrl(link, QUrl::TolerantMode)), allowed);
    }
};

QTEST_GUILESS_MAIN(TestSelfUpdate)
#include "tst_selfupdate.moc"
