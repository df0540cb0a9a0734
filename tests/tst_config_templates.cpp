// Placeholders, configuration templates and their watcher.
#include "stack/config/configtemplates.h"
#include "stack/globals.h"
#include "stack/config/placeholders.h"
#include "stack/shownapps.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/logcapture.h"

#include <QSaveFile>
#include <QtTest>

#include <sys/inotify.h>
#include <unistd.h>

namespace {
// Both records are defaults, php74 first; firstVersion sets php74's version only.
QJsonObject twoPhpRegistry(const QString &firstVersion = "7.4.30")
{
    return registryOf({AppRecord("1").name("php74").fullname("PHP 7").type("app").group("php").version(firstVersion),
                       AppRecord("2").name("php81").fullname("PHP 8").type("app").group("php").version("8.1.2")});
}

// An app with an editable template, a pristine copy and a live file.
QJsonObject apacheInfo()
{
    // restore.default is the editable template and restore.original its pristine copy; path_conf
    // is the live file, and dir_path with dir_file names it again; config_paths lists a further
    // live file whose placeholders are filled in place. conf names the template twice, yet the
    // tests still expect one log line per change.
    return QJsonObject{{"restore", QJsonObject{{"default", "/apache/zelvo/httpd.conf"},
                                               {"original", "/apache/zelvo/httpd-original.conf"}}},
                       {"conf", QJsonArray{"apache/zelvo/httpd.conf", "apache/zelvo/httpd.conf"}},
                       {"path_conf", "/apache/conf/httpd.conf"},
                       {"dir_path", "/apache/conf"},
                       {"dir_file", "httpd.conf"},
                       {"config_paths", QJsonArray{"/apache/conf/extra.conf"}}};
}

ShownApps shown(const QStringList &names, const QStringList &fullnames)
{
    // names and fullnames are read in step, so fullnames needs at least as many entries;
    // shownCount follows the names.
    ShownApps a;
    for (int i = 0; i < names.size(); ++i) {
        a.shownNames << names[i];
        a.shownFullnames << fullnames[i];
    }
    a.shownCount = names.size();
    return a;
}

// Writes in place, as an editor that keeps the file does.
void overwrite(const QString &path, const QByteArray &bytes)
{
    // Truncates and writes the same file, so a watch on it stays on the same inode. A failing
    // QVERIFY here returns from this helper only.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The ways common editors save a file.
void save(const QString &how, const QString &path, const QByteArray &bytes)
{
    // The patterns differ in what the watcher meets: the same inode written once or in two parts,
    // a new inode renamed over the old one, or a gap of 30 or 600 ms in which the template is
    // missing. An unknown name writes nothing.
    if (how == "in place") {
        overwrite(path, bytes);
    } else if (how == "in place, two writes") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The first 3 bytes are flushed 20 ms before the rest, so the watcher may see a partial
        // template first.
        f.write(bytes.left(3));
        f.flush();
        QTest::qWait(20);
        f.write(bytes.mid(3));
    } else if (how == "temporary file renamed over") {
        overwrite(path + ".swp", bytes);
        // rename(2) replaces the template in one step, so the name never goes missing, but the
        // inode behind it changes.
        QCOMPARE(::rename(QFile::encodeName(path + ".swp").constData(), QFile::encodeName(path).constData()), 0);
    } else if (how == "moved aside, then written") {
        QVERIFY(QFile::rename(path, path + "~"));
        QTest::qWait(30);
        overwrite(path, bytes);
        QFile::remove(path + "~");
    } else if (how == "moved aside, written much later") {
        QVERIFY(QFile::rename(path, path + "~"));
        QTest::qWait(600);
        overwrite(path, bytes);
        QFile::remove(path + "~");
    } else if (how == "deleted, then written") {
        QVERIFY(QFile::remove(path));
        QTest::qWait(30);
        overwrite(path, bytes);
    }
}

// Counts how often a file in folder was replaced or written, by name.
class FolderEvents
{
public:
    // IN_NONBLOCK lets count drain the queue and return once it is empty instead of blocking.
    explicit FolderEvents(const QString &folder) : m_fd(inotify_init1(IN_NONBLOCK))
    {
        // Opens are watched as well: the kernel merges two equal events in a row.
        inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_OPEN);
    }
    ~FolderEvents() { ::close(m_fd); }
    int count(const QByteArray &name)
    {
        int n = 0;
        // Aligned so the events can be read in place from the buffer.
        alignas(inotify_event) char buf[8192];
        ssize_t len;
        // Each event is a header plus e->len name bytes, which is how p steps to the next. Events
        // read here are consumed, so a later count sees only newer ones.
        while ((len = ::read(m_fd, buf, sizeof buf)) > 0) {
            for (char *p = buf; p < buf + len;) {
                const auto *e = reinterpret_cast<const inotify_event *>(p);
                // e->len is zero for events on the folder itself; opens are read but not counted.
                if (e->len && name == e->name && (e->mask & (IN_MOVED_TO | IN_CLOSE_WRITE)))
                    ++n;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return n;
    }

private:
    // The inotify descriptor, closed by the destructor.
    int m_fd;
};
} // namespace

class TestConfigTemplates : public QObject
{
    Q_OBJECT
private slots:
    // Must run before anything arms the watcher in this process.
    void stopBeforeStartDoesNothing()
    {
        // existing() is asked rather than instance(), and stop() must not have made a watcher.
        config::stop();
        QVERIFY(!config::ConfigWatcher::existing());
    }

    void placeholders_data()
    {
        QTest::addColumn<QJsonObject>("registry");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        // Each token once, joined by bars so that a dropped or shifted value shows.
        const QByteArray all = "{$path}|{$shortpath}|{$php}|{$php_dir}|{$php_mod}|{$user}";
        // {$php} is php plus the version's first character, {$php_dir} the record name and {$user}
        // the USER variable in quotes; {$php_mod} is plain php from version 8 on and the short
        // name below it, php7 for 7.4.30.
        QTest::newRow("php 8: module name is php")
                << registryOf({AppRecord("1").name("php81").fullname("PHP").type("app").group("php").version("8.1.2")})
                << all << QByteArray("ROOT|ROOT|php8|php81|php|\"tester\"");
        QTest::newRow("php 7: module name is the short name")
                << registryOf({AppRecord("1").name("php74").fullname("PHP").type("app").group("php").version("7.4.30")})
                << all << QByteArray("ROOT|ROOT|php7|php74|php7|\"tester\"");
        // The version is compared as text, so "10.0.0" counts as below "8": {$php_mod} takes the
        // short name, php plus the first character, php1.
        QTest::newRow("10.0.0 sorts before 8.0.0 as text")
                << registryOf({AppRecord("1").name("php10").fullname("PHP").type("app").group("php").version("10.0.0")})
                << QByteArray("{$php_mod}") << QByteArray("php1");
        QTest::newRow("first of two default records")
                << twoPhpRegistry() << QByteArray("{$php_dir}") << QByteArray("php74");
        // def("0") leaves no default PHP: the PHP tokens become empty while path and user are
        // still filled.
        QTest::newRow("no default php")
                << registryOf({AppRecord("1").name("php81").fullname("PHP").type("app").group("php").def("0")}) << all
                << QByteArray("ROOT|ROOT||||\"tester\"");
        // Tokens match only as written, in lower case and without blanks, and every occurrence is
        // replaced, even back to back.
        QTest::newRow("other case and blanks stay, repeats all go")
                << QJsonObject{} << QByteArray("{$PATH} {$ path} {$path}{$path}")
                << QByteArray("{$PATH} {$ path} ROOTROOT");
        // The replacement works on bytes: a byte-order mark, lone high bytes and CRLF endings come
        // through unchanged.
        QTest::newRow("bytes outside the tokens survive") << QJsonObject{}
                                                          << QByteArray("\xEF\xBB\xBF"
                                                                        "caf\xE9 \xFF{$path}\r\nx\r\n")
                                                          << QByteArray("\xEF\xBB\xBF"
                                                                        "caf\xE9 \xFFROOT\r\nx\r\n");
        QTest::newRow("no token: same text") << QJsonObject{} << QByteArray("plain\n") << QByteArray("plain\n");
    }
    void placeholders()
    {
        QFETCH(QJsonObject, registry);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        Fixture fx;
        // Set before change so that {$user} gives "tester" in quotes.
        qputenv("USER", "tester");
        fx.registry(registry);
        fx.write("/conf/a.conf", text);
        placeholders::change(fx.path("/conf/a.conf"));
        // Expected values write the root as ROOT, replaced here by the fixture's root before
        // comparing.
        QCOMPARE(fx.read("/conf/a.conf"), expected.replace("ROOT", fx.root().toUtf8()));
        // change leaves no scratch /temp1.txt behind in the root.
        QVERIFY(!QFile::exists(fx.path("/temp1.txt")));
    }

    void userUnsetAndTildeInShortPath()
    {
        Fixture fx;
        // A root with ~ in it: {$shortpath} writes it as \~, {$path} leaves it, and an unset USER
        // gives an empty quoted value.
        setRootPath(fx.root() + "/PROGRA~1");
        QDir().mkpath(rootPath);
        const QByteArray saved = qgetenv("USER");
        qunsetenv("USER");
        fx.write("/PROGRA~1/a.conf", "{$shortpath} {$path} {$user}");
        placeholders::change(rootPath + "/a.conf");
        // Put back straight after the call, before any check can return early.
        qputenv("USER", saved);
        const QByteArray r = rootPath.toUtf8();
        // A root ending in PROGRA~1 gives ...PROGRA\~1, then the plain root, then "".
        QCOMPARE(fx.read("/PROGRA~1/a.conf"), QByteArray(r).replace("~", "\\~") + " " + r + " \"\"");
    }

    void unreadableOrMissingFileIsLeftAlone()
    {
        Fixture fx;
        // A folder with a .conf name, a missing file and an unreadable file are each left as they
        // were.
        QDir().mkpath(fx.path("/conf/folder.conf"));
        placeholders::change(fx.path("/conf/folder.conf"));
        QVERIFY(QFileInfo(fx.path("/conf/folder.conf")).isDir());
        placeholders::change(fx.path("/conf/missing.conf"));
        QVERIFY(!QFile::exists(fx.path("/conf/missing.conf")));
        QVERIFY(!QFile::exists(fx.path("/temp1.txt")));
        if (::geteuid() == 0)
            return; // root reads a file whatever its mode
        fx.write("/conf/locked.conf", "{$path}");
        // No permissions at all, so change cannot read the file.
        QFile::setPermissions(fx.path("/conf/locked.conf"), QFileDevice::Permissions());
        placeholders::change(fx.path("/conf/locked.conf"));
        // Read and write for the owner again so that fx.read and cleanup can open it.
        QFile::setPermissions(fx.path("/conf/locked.conf"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(fx.read("/conf/locked.conf"), QByteArray("{$path}"));
    }

    void savedTemplateFlowsToLiveFileOnce()
    {
        Fixture fx;
        fx.package("apache", apacheInfo());
        fx.write("/apache/zelvo/httpd.conf", "Root {$path}\n");
        fx.write("/apache/conf/httpd.conf", "old\n");
        const ShownApps apps = shown({"apache"}, {"Apache"});
        LogCapture log;
        // Started twice with the same apps; the second start must not add a second handling of
        // each change.
        config::start(apps);
        config::start(apps); // armed twice: still one handling per change
        QSignalSpy handled(config::ConfigWatcher::instance(), &config::ConfigWatcher::handled);

        overwrite(fx.path("/apache/zelvo/httpd.conf"), "Root {$path} edited\n");
        QVERIFY(handled.wait(60000));
        // A further 300 ms lets any second handling log before the single line is checked.
        QTest::qWait(300);
        QCOMPARE(log.lines(), QStringList{"Apache Configuration changed"});
        // The live file holds the edited template with {$path} filled.
        QCOMPARE(fx.read("/apache/conf/httpd.conf"), "Root " + fx.root().toUtf8() + " edited\n");

        // An editor that saves by renaming a new file over the template.
        QSaveFile s(fx.path("/apache/zelvo/httpd.conf"));
        // QSaveFile writes a new file and renames it over the template, so the watcher must follow
        // the new inode; the in-place write after it checks that it does.
        QVERIFY(s.open(QIODevice::WriteOnly));
        s.write("renamed\n");
        QVERIFY(s.commit());
        // QTRY_COMPARE polls, as no signal spy waits here.
        QTRY_COMPARE(fx.read("/apache/conf/httpd.conf"), QByteArray("renamed\n"));
        overwrite(fx.path("/apache/zelvo/httpd.conf"), "again\n");
        QTRY_COMPARE(fx.read("/apache/conf/httpd.conf"), QByteArray("again\n"));

        config::stop();
        // After stop() the watcher object is still reachable but watches nothing.
        QVERIFY(config::ConfigWatcher::instance()->watched().isEmpty());
    }

    // Whatever way an editor saves the template, its content reaches the live
    // file with one log line, and later saves are still seen.
    void editorSavePatterns_data()
    {
        QTest::addColumn<QString>("how");
        for (const char *how :
             {"in place", "in place, two writes", "temporary file renamed over", "moved aside, then written",
              "moved aside, written much later", "deleted, then written"})
            QTest::newRow(how) << QString(how);
    }
    void editorSavePatterns()
    {
        QFETCH(QString, how);
        Fixture fx;
        fx.package("apache", apacheInfo());
        const QString tpl = fx.path("/apache/zelvo/httpd.conf");
        fx.write("/apache/zelvo/httpd.conf", "Root {$path}\n");
        fx.write("/apache/conf/httpd.conf", "old\n");
        const ShownApps apps = shown({"apache"}, {"Apache"});
        LogCapture log;
        config::start(apps);
        QSignalSpy handled(config::ConfigWatcher::instance(), &config::ConfigWatcher::handled);
        QSignalSpy settled(config::ConfigWatcher::instance(), &config::ConfigWatcher::settled);
        const QByteArray r = fx.root().toUtf8();

        save(how, tpl, "Root {$path} first\n");
        // Slow patterns such as the 600 ms gap may take a while; 60000 ms is only a ceiling.
        QTRY_COMPARE_WITH_TIMEOUT(fx.read("/apache/conf/httpd.conf"), "Root " + r + " first\n", 60000);
        // After a save that renamed, moved or deleted the template, the watcher must watch its
        // path again for the second save to be seen.
        QTRY_VERIFY(config::ConfigWatcher::instance()->watched().contains(tpl));
        QCOMPARE(log.lines(), QStringList{"Apache Configuration changed"});

        save(how, tpl, "Root {$path} second\n");
        QTRY_COMPARE_WITH_TIMEOUT(fx.read("/apache/conf/httpd.conf"), "Root " + r + " second\n", 60000);
        QCOMPARE(log.lines().size(), 2);

        // The same content written again says nothing.
        QTest::qWait(300);
        // Cleared so that the wait below sees only the settling of this write.
        settled.clear();
        overwrite(tpl, "Root {$path} second\n");
        QVERIFY(settled.wait(60000));
        QTest::qWait(300);
        // settled comes even for unchanged content, but neither a log line nor a handled follows;
        // handled stays at the two real changes.
        QCOMPARE(log.lines().size(), 2);
        QCOMPARE(handled.size(), 2);
        config::stop();
    }

    // The live file is replaced once, with its placeholders already filled: a
    // reader never meets the raw template.
    void liveFileIsWrittenOnceFilled()
    {
        Fixture fx;
        fx.package("apache", apacheInfo());
        fx.write("/apache/zelvo/httpd.conf", "Root {$path}\n");
        fx.write("/apache/conf/httpd.conf", "old\n");
        // Watching starts before copy, so the count holds only copy's writes to httpd.conf.
        FolderEvents events(fx.path("/apache/conf"));
        config::copy(shown({"apache"}, {"Apache"}), "/apache/zelvo/httpd.conf", 0);
        QCOMPARE(fx.read("/apache/conf/httpd.conf"), "Root " + fx.root().toUtf8() + "\n");
        // A single close-after-write or rename-in: the filled content arrives in one step, not as
        // a raw copy filled in afterwards.
        QCOMPARE(events.count("httpd.conf"), 1);
    }

    // One rule whatever dir_path and dir_file say: the template replaces the
    // live file; a pair that names another file has that file removed.
    void templateReplacesLiveFileWhateverDirMembers_data()
    {
        QTest::addColumn<QJsonValue>("dirPath");
        QTest::addColumn<QJsonValue>("dirFile");
        QTest::addColumn<bool>("otherRemoved");
        // clang-format off
        QTest::newRow("naming the live file") << QJsonValue("/apache/conf") << QJsonValue("httpd.conf") << false;
        QTest::newRow("naming it with a trailing slash") << QJsonValue("/apache/conf/") << QJsonValue("httpd.conf") << false;
        QTest::newRow("both missing") << QJsonValue(QJsonValue::Undefined) << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("dir_file missing") << QJsonValue("/apache/conf") << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("dir_file empty") << QJsonValue("/apache/conf") << QJsonValue("") << false;
        QTest::newRow("dir_path missing") << QJsonValue(QJsonValue::Undefined) << QJsonValue("other.conf") << false;
        QTest::newRow("naming another file") << QJsonValue("/apache/conf") << QJsonValue("other.conf") << true;
        QTest::newRow("not strings") << QJsonValue(1) << QJsonValue(true) << false;
        // clang-format on
    }
    void templateReplacesLiveFileWhateverDirMembers()
    {
        QFETCH(QJsonValue, dirPath);
        QFETCH(QJsonValue, dirFile);
        QFETCH(bool, otherRemoved);
        Fixture fx;
        QJsonObject info = apacheInfo();
        // Both members are removed and set again only when the row defines them, so the missing
        // rows truly lack them.
        info.remove("dir_path");
        info.remove("dir_file");
        if (!dirPath.isUndefined())
            info["dir_path"] = dirPath;
        if (!dirFile.isUndefined())
            info["dir_file"] = dirFile;
        fx.package("apache", info);
        fx.write("/apache/zelvo/httpd.conf", "tpl\n");
        fx.write("/apache/conf/httpd.conf", "live\n");
        fx.write("/apache/conf/other.conf", "other\n");
        fx.write("/other.conf", "root's\n");
        config::copy(shown({"apache"}, {"Apache"}), "/apache/zelvo/httpd.conf", 0);
        // In every row the live file becomes the template.
        QCOMPARE(fx.read("/apache/conf/httpd.conf"), QByteArray("tpl\n"));
        QCOMPARE(QFile::exists(fx.path("/apache/conf/other.conf")), !otherRemoved);
        // The root's own other.conf is never removed, so dir_file is not resolved against the root
        // when dir_path is missing.
        QVERIFY(QFile::exists(fx.path("/other.conf")));
    }

    void unlistedTemplateIsNotCopied()
    {
        Fixture fx;
        QJsonObject info = apacheInfo();
        // conf now lists another file only, so the template is no longer a listed one.
        info["conf"] = QJsonArray{"apache/conf/other.conf"};
        fx.package("apache", info);
        fx.write("/apache/zelvo/httpd.conf", "tpl\n");
        fx.write("/apache/conf/httpd.conf", "live\n");
        const ShownApps apps = shown({"apache"}, {"Apache"});
        LogCapture log;
        config::start(apps);
        QSignalSpy handled(config::ConfigWatcher::instance(), &config::ConfigWatcher::handled);
        overwrite(fx.path("/apache/zelvo/httpd.conf"), "changed\n");
        // handled still fires, but nothing is logged and the live file keeps its content.
        QVERIFY(handled.wait(60000));
        QVERIFY(log.lines().isEmpty());
        QCOMPARE(fx.read("/apache/conf/httpd.conf"), QByteArray("live\n"));
        // Still re-armed.
        QCOMPARE(config::ConfigWatcher::instance()->watched(), QStringList{fx.path("/apache/zelvo/httpd.conf")});
        config::stop();
    }

    void restoreDefaultWritesPristineCopyOverTemplate()
    {
        Fixture fx;
        fx.package("apache", apacheInfo());
        const ShownApps apps = shown({"apache"}, {"Apache"});
        fx.write("/apache/zelvo/httpd.conf", "edited\n");
        // With no pristine copy false comes back and the template is kept.
        QVERIFY(!config::restoreDefaultTemplate(apps, 0)); // no pristine copy: template kept
        QCOMPARE(fx.read("/apache/zelvo/httpd.conf"), QByteArray("edited\n"));

        // CRLF, a high byte and an unfilled token: the pristine copy is written over the template
        // byte for byte, and the filled version reaches the live file through the watcher.
        fx.write("/apache/zelvo/httpd-original.conf", "Root {$path}\r\n\xE9\n");
        fx.write("/apache/conf/httpd.conf", "live\n");
        LogCapture log;
        // Started before the restore so that the restore's write is seen as a template change.
        config::start(apps);
        QSignalSpy handled(config::ConfigWatcher::instance(), &config::ConfigWatcher::handled);
        QVERIFY(config::restoreDefaultTemplate(apps, 0));
        QCOMPARE(fx.read("/apache/zelvo/httpd.conf"), QByteArray("Root {$path}\r\n\xE9\n"));
        QVERIFY(handled.wait(60000));
        QTest::qWait(300);
        QCOMPARE(log.lines(), QStringList{"Apache Configuration changed"});
        QCOMPARE(fx.read("/apache/conf/httpd.conf"), "Root " + fx.root().toUtf8() + "\r\n\xE9\n");
        config::stop();
    }

    // Links among the configuration files: a template or pristine copy that
    // leads out of the installation is not read; a live file or the scratch
    // file that is a link is replaced by a file, never written through.
    void linksAroundTemplates_data()
    {
        QTest::addColumn<QString>("link"); // which file is a link to the outside file
        QTest::addColumn<bool>("hard");
        QTest::addColumn<QByteArray>("live"); // the live file afterwards
        QTest::addColumn<QByteArray>("tpl"); // the template afterwards
        // clang-format off
        QTest::newRow("template links out") << "/apache/zelvo/httpd.conf" << false << QByteArray("live\n") << QByteArray("pristine\n");
        QTest::newRow("pristine copy links out") << "/apache/zelvo/httpd-original.conf" << false << QByteArray("tpl ROOT\n") << QByteArray("tpl {$path}\n");
        QTest::newRow("live file links out") << "/apache/conf/httpd.conf" << false << QByteArray("tpl ROOT\n") << QByteArray("pristine\n");
        QTest::newRow("live file hard-linked out") << "/apache/conf/httpd.conf" << true << QByteArray("tpl ROOT\n") << QByteArray("pristine\n");
        QTest::newRow("scratch file links out") << "/temp1.txt" << false << QByteArray("tpl ROOT\n") << QByteArray("pristine\n");
        QTest::newRow("scratch file hard-linked out") << "/temp1.txt" << true << QByteArray("tpl ROOT\n") << QByteArray("pristine\n");
        // clang-format on
    }
    void linksAroundTemplates()
    {
        QFETCH(QString, link);
        QFETCH(bool, hard);
        QFETCH(QByteArray, live);
        QFETCH(QByteArray, tpl);
        Fixture fx;
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.path() + "/passwd";
        const QByteArray secret = "secret\n";
        {
            QFile f(outside);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(secret);
        }
        fx.package("apache", apacheInfo());
        fx.write("/apache/zelvo/httpd.conf", "tpl {$path}\n");
        fx.write("/apache/zelvo/httpd-original.conf", "pristine\n");
        fx.write("/apache/conf/httpd.conf", "live\n");
        // The regular file is removed so the link can take its path; for the scratch file nothing
        // was there.
        QFile::remove(fx.path(link));
        if (hard)
            QCOMPARE(::link(QFile::encodeName(outside).constData(), QFile::encodeName(fx.path(link)).constData()), 0);
        else
            QVERIFY(QFile::link(outside, fx.path(link)));

        const ShownApps apps = shown({"apache"}, {"Apache"});
        config::copy(apps, "/apache/zelvo/httpd.conf", 0);
        QCOMPARE(fx.read("/apache/conf/httpd.conf"), live.replace("ROOT", fx.root().toUtf8()));
        // Restore reports true exactly when the template ends as the pristine copy.
        QCOMPARE(config::restoreDefaultTemplate(apps, 0), tpl == "pristine\n");
        QCOMPARE(fx.read("/apache/zelvo/httpd.conf"), tpl);
        // In every row the outside file keeps its content.
        QFile f(outside);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), secret);
        QVERIFY(!QFileInfo(fx.path("/apache/conf/httpd.conf")).isSymLink());
    }

    // A link in the root to a folder outside it (lnk), and a description whose
    // live file and dir_file lie behind it: neither the Restore after an
    // install, nor a template change, nor Restore Default Configuration
    // writes or deletes anything there, and the path refused is named.
    void noTemplateWriteThroughAFolderLinkOut()
    {
        Fixture fx;
        QTemporaryDir elsewhere;
        for (const char *name : {"live.conf", "victim"}) {
            QFile f(elsewhere.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray("theirs: ") + name) > 0);
        }
        QVERIFY(QFile::link(elsewhere.path(), fx.path("/lnk")));
        QJsonObject info = apacheInfo();
        info["path_conf"] = "/lnk/live.conf";
        info["dir_path"] = "/lnk";
        info["dir_file"] = "victim";
        fx.package("apache", info);
        fx.write("/apache/zelvo/httpd.conf", "tpl {$path}\n");
        fx.write("/apache/zelvo/httpd-original.conf", "pristine\n");
        // Reads every file in the outside folder, hidden ones too, so a new file, a removed file
        // or changed content all show as a difference.
        const auto outside = [&elsewhere] {
            QMap<QString, QByteArray> files;
            for (const QString &name : QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden)) {
                QFile f(elsewhere.filePath(name));
                f.open(QIODevice::ReadOnly);
                files.insert(name, f.readAll());
            }
            return files;
        };
        const QMap<QString, QByteArray> before = outside();
        // The refusal names the path as written under the root, not where the link leads.
        const QString refused = "Refused " + fx.path("/lnk/live.conf") + ": it leads out of the install root.";
        const ShownApps apps = shown({"apache"}, {"Apache"});
        LogCapture log;

        // The restore after an install meets path_conf behind the link and logs the refusal once.
        config::restoreConfig("apache");
        QCOMPARE(log.lines(), QStringList{refused});
        QCOMPARE(outside(), before);

        config::start(apps);
        QSignalSpy handled(config::ConfigWatcher::instance(), &config::ConfigWatcher::handled);
        log.clear();
        overwrite(fx.path("/apache/zelvo/httpd.conf"), "edited {$path}\n");
        QVERIFY(handled.wait(60000));
        // The change is logged, then refused at the same live file.
        QCOMPARE(log.lines(), QStringList({"Apache Configuration changed", refused}));
        QCOMPARE(outside(), before);

        // The template itself lies in the root: Restore Default writes it,
        // and its change goes no further than before.
        log.clear();
        handled.clear();
        // True, since the template lies in the root; only the copy onward is refused.
        QVERIFY(config::restoreDefaultTemplate(apps, 0));
        QVERIFY(handled.wait(60000));
        QCOMPARE(fx.read("/apache/zelvo/httpd.conf"), QByteArray("pristine\n"));
        QCOMPARE(log.lines(), QStringList({"Apache Configuration changed", refused}));
        QCOMPARE(outside(), before);
        config::stop();

        // The live file in the root, dir_file still behind the link: nothing is done either.
        info["path_conf"] = "/apache/conf/httpd.conf";
        // path_conf is back inside the root while dir_path still leads out.
        fx.package("apache", info);
        fx.write("/apache/conf/httpd.conf", "live\n");
        log.clear();
        config::restoreConfig("apache");
        // The refusal now names the dir_file target, and the live file keeps its old content, so
        // no part of the restore is done.
        QCOMPARE(log.lines(), QStringList{"Refused " + fx.path("/lnk/victim") + ": it leads out of the install root."});
        QCOMPARE(fx.read("/apache/conf/httpd.conf"), QByteArray("live\n"));
        QCOMPARE(outside(), before);
    }

    // The template, or the template folder, behind a link out of the root:
    // Restore Default Configuration and the install's template files write nothing there.
    void noTemplateFileWrittenThroughALinkOut()
    {
        Fixture fx;
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), fx.path("/lnk")));
        QJsonObject info = apacheInfo();
        // Only the template path leads out; the pristine copy lies in the root.
        info["restore"] =
                QJsonObject{{"default", "/lnk/httpd.conf"}, {"original", "/apache/zelvo/httpd-original.conf"}};
        fx.package("apache", info);
        fx.write("/apache/zelvo/httpd-original.conf", "pristine\n");
        const ShownApps apps = shown({"apache"}, {"Apache"});
        LogCapture log;
        // Refused: false comes back, one line names the template path and nothing appears outside.
        QVERIFY(!config::restoreDefaultTemplate(apps, 0));
        QCOMPARE(log.lines(),
                 QStringList{"Refused " + fx.path("/lnk/httpd.conf") + ": it leads out of the install root."});
        QVERIFY(QDir(elsewhere.path()).isEmpty());

        // The package's template folder is a link out.
        fx.package("apache", apacheInfo());
        fx.write("/packages/apache/httpd.conf", "tpl\n");
        fx.write("/packages/apache/httpd-original.conf", "pristine\n");
        QVERIFY(QFile::remove(fx.path("/apache/zelvo/httpd-original.conf")));
        // /apache is rebuilt with zelvo as a link out, so both of the package's template files
        // would land outside.
        QVERIFY(QDir(fx.path("/apache")).removeRecursively());
        QVERIFY(QDir().mkdir(fx.path("/apache")));
        QVERIFY(QFile::link(elsewhere.path(), fx.path("/apache/zelvo")));
        log.clear();
        config::prepareRestoreFiles("apache");
        // A single refusal, naming the pristine copy, and nothing written outside.
        QCOMPARE(log.lines(), QStringList{"Refused " + fx.path("/apache/zelvo/httpd-original.conf") +
                                          ": it leads out of the install root."});
        QVERIFY(QDir(elsewhere.path()).isEmpty());
    }

    void copyNeedsTheTemplateBeforeTouchingTheLiveFile()
    {
        Fixture fx;
        fx.package("apache", apacheInfo());
        fx.write("/apache/conf/httpd.conf", "live {$path}\n");
        const ShownApps apps = shown({"apache"}, {"Apache"});
        // With the template missing the live file is not replaced, but its own placeholders are
        // still filled.
        config::copy(apps, "/apache/zelvo/httpd.conf", 0); // template missing
        QCOMPARE(fx.read("/apache/conf/httpd.conf"), "live " + fx.root().toUtf8() + "\n");

        fx.write("/apache/zelvo/httpd.conf", "tpl {$php_dir}\n");
        fx.registry(twoPhpRegistry());
        // setconfig fills {$php_dir} from the first default record, php74.
        config::setconfig(apps);
        QCOMPARE(fx.read("/apache/conf/httpd.conf"), QByteArray("tpl php74\n"));
    }

    void ensureLiveConfigsRecreatesOnlyMissingFiles()
    {
        Fixture fx;
        fx.package("apache", apacheInfo());
        QJsonObject other = apacheInfo();
        other["restore"] = QJsonObject{{"default", "/mysql/zelvo/my.ini"}};
        other["path_conf"] = "/mysql/my.ini";
        other["dir_path"] = "/mysql";
        other["dir_file"] = "my.ini";
        other["config_paths"] = QJsonArray();
        fx.package("mysql", other);
        fx.write("/apache/zelvo/httpd.conf", "tpl {$path}\n");
        fx.write("/apache/conf/extra.conf", "extra {$path}\n");
        fx.write("/mysql/zelvo/my.ini", "new\n");
        fx.write("/mysql/my.ini", "kept\n");
        // apache's live file is missing and is made from its template, and extra.conf from
        // config_paths gets its placeholder filled; mysql's live file exists and is kept although
        // its template differs.
        config::ensureLiveConfigs(shown({"apache", "mysql"}, {"Apache", "MySQL"}));
        const QByteArray r = fx.root().toUtf8();
        QCOMPARE(fx.read("/apache/conf/httpd.conf"), "tpl " + r + "\n");
        QCOMPARE(fx.read("/apache/conf/extra.conf"), "extra " + r + "\n");
        QCOMPARE(fx.read("/mysql/my.ini"), QByteArray("kept\n"));
    }

    void prepareRestoreFilesKeepsEditsAndRefreshesPristineCopy()
    {
        Fixture fx;
        fx.package("apache", apacheInfo());
        QDir().mkpath(fx.path("/apache"));
        fx.write("/packages/apache/httpd.conf", "shipped 1\n");
        fx.write("/packages/apache/httpd-original.conf", "pristine 1\n");
        // A first run copies both files from the package.
        config::prepareRestoreFiles("apache"); // fresh install
        QCOMPARE(fx.read("/apache/zelvo/httpd.conf"), QByteArray("shipped 1\n"));
        QCOMPARE(fx.read("/apache/zelvo/httpd-original.conf"), QByteArray("pristine 1\n"));

        fx.write("/apache/zelvo/httpd.conf", "user edit\n");
        fx.write("/packages/apache/httpd.conf", "shipped 2\n");
        fx.write("/packages/apache/httpd-original.conf", "pristine 2\n");
        // On an update the user's template edit is kept while the pristine copy is refreshed.
        config::prepareRestoreFiles("apache"); // update
        QCOMPARE(fx.read("/apache/zelvo/httpd.conf"), QByteArray("user edit\n"));
        QCOMPARE(fx.read("/apache/zelvo/httpd-original.conf"), QByteArray("pristine 2\n"));

        QFile::remove(fx.path("/packages/apache/httpd-original.conf"));
        config::prepareRestoreFiles("apache"); // an update without one keeps the old copy
        QCOMPARE(fx.read("/apache/zelvo/httpd-original.conf"), QByteArray("pristine 2\n"));
    }

    void restoreConfigRelinksOnlyForTheDefaultPhp()
    {
        Fixture fx;
        fx.registry(twoPhpRegistry());
        QJsonObject php = apacheInfo();
        php["restore"] = QJsonObject{{"default", "/php81/zelvo/php.ini"}};
        php["path_conf"] = "/php81/php.ini";
        php["dir_path"] = "/php81";
        php["dir_file"] = "php.ini";
        php["config_paths"] = QJsonArray{"/php81/extra.ini"};
        fx.package("php81", php);
        fx.package("apache", apacheInfo());
        fx.write("/php81/zelvo/php.ini", "ext={$php_dir}\n");
        fx.write("/php81/extra.ini", "{$path}\n");
        fx.write("/apache/zelvo/httpd.conf", "x\n");
        fx.write("/apache/conf/httpd.conf", "old\n");

        // The apache restore writes its live file but makes no /php link.
        config::restoreConfig("apache");
        QCOMPARE(fx.read("/apache/conf/httpd.conf"), QByteArray("x\n"));
        QVERIFY(!QFileInfo(fx.path("/php")).isSymLink());

        config::restoreConfig("php81");
        // {$php_dir} takes the first default record, php74, even in php81's own ini.
        QCOMPARE(fx.read("/php81/php.ini"), QByteArray("ext=php74\n"));
        QCOMPARE(fx.read("/php81/extra.ini"), fx.root().toUtf8() + "\n");
        // /php now links to the restored php81 folder.
        QCOMPARE(QFileInfo(fx.path("/php")).symLinkTarget(), fx.path("/php81"));
    }
};

QTEST_GUILESS_MAIN(TestConfigTemplates)
#include "tst_config_templates.moc"
