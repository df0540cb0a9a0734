// Package removal without a window: the folder walk and its progress, what
// it never deletes, and the registry record and autostart key it drops.
#include "stack/globals.h"
#include "stack/packages/removal.h"
#include "stack/registry.h"
#include "stack/settings.h"
#include "stack/treeremoval.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/logcapture.h"

#include <QtTest>

#include <climits>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void writeFile(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("keep");
}

bool lexists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// Makes the folder refuse to have its entries deleted, for the
// administrator too (the immutable flag); false where that cannot be done.
bool setRefusing(const QByteArray &folder, bool refusing)
{
    if (::geteuid() != 0)
        return ::chmod(folder.constData(), refusing ? 0555 : 0755) == 0;
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    const bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                    (flags = refusing ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL,
                     ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0)
        ::close(fd);
    return ok;
}

QStringList walk(const QString &folder)
{
    QStringList steps;
    removal::removeFiles(folder, [&](int done, int count) { steps << QString("%1/%2").arg(done).arg(count); });
    return steps;
}
} // namespace

class TestRemoval : public QObject
{
    Q_OBJECT
private slots:
    // Three files, a subfolder of two, a hidden file, and links to a file and
    // a folder outside the root: the walk counts per folder and steps over
    // hidden entries and links; the sweep takes those, links as links.
    void walksPerFolderAndNeverFollowsALink()
    {
        Fixture fx;
        QTemporaryDir outside;
        writeFile(outside.filePath("keep.txt"));
        QDir(outside.path()).mkdir("dir");
        writeFile(outside.filePath("dir/inner.txt"));
        for (const char *f : {"/pkg/c.txt", "/pkg/B.txt", "/pkg/a.txt", "/pkg/sub/y", "/pkg/sub/x", "/pkg/.hidden"})
            fx.write(f, "x");
        QVERIFY(QFile::link(outside.filePath("keep.txt"), fx.path("/pkg/filelink")));
        QVERIFY(QFile::link(outside.filePath("dir"), fx.path("/pkg/sub/dirlink")));

        const QString folder = removal::packageFolder("pkg");
        QCOMPARE(folder, fx.path("/pkg"));
        // The links and the hidden file are not listed in their folders.
        QCOMPARE(walk(folder), QStringList({"1/3", "2/3", "3/3", "1/2", "2/2"}));
        QVERIFY(QFileInfo(fx.path("/pkg/sub/dirlink")).isSymLink());
        removal::removeRemains(folder);
        QVERIFY(!QFileInfo(folder).exists() && !QFileInfo(folder).isSymLink());
        QVERIFY(QFile::exists(outside.filePath("keep.txt")));
        QVERIFY(QFile::exists(outside.filePath("dir/inner.txt")));
    }

    // Names are the bytes the folder lists: one that is no valid text goes
    // like any other, folder or file, with its progress, and nothing is left
    // to name in a log line.
    void namesAsBytes()
    {
        Fixture fx;
        fx.registry(registryOf({AppRecord("1").name("pkg").fullname("Pkg")}));
        fx.writeBytes("/pkg/bad-\xff\xfe.txt", "x");
        fx.writeBytes("/pkg/a.txt", "x");
        fx.writeBytes("/pkg/\xff-dir/caf\xe9.txt", "x");
        fx.writeBytes("/pkg/\xff-dir/.\xfe-hidden", "x");
        const QString folder = removal::packageFolder("pkg");
        QCOMPARE(walk(folder), QStringList({"1/2", "2/2", "1/1"}));
        LogCapture log;
        QVERIFY(removal::record({folder, "1", "Pkg", "Pkg"}));
        QVERIFY(!lexists(QFile::encodeName(folder)));
        QVERIFY(log.lines().isEmpty());
        QVERIFY(!registry::read().contains("1"));
    }

    // A tree deeper than the system's path limit goes whole: the walk takes
    // its files, the sweep what the walk leaves (a hidden file at the bottom).
    void deeperThanThePathLimit()
    {
        Fixture fx;
        const QByteArray top = QFile::encodeName(fx.path("/pkg"));
        QVERIFY(::mkdir(top.constData(), 0777) == 0);
        int fd = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int depth = 0;
        for (; fd >= 0 && depth < PATH_MAX / 2 + 10; ++depth) {
            const int next = ::mkdirat(fd, "d", 0777) == 0 ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            ::close(fd);
            fd = next;
        }
        QVERIFY(fd >= 0);
        for (const char *name : {"f\xff", ".hidden"})
            ::close(::openat(fd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
        ::close(fd);
        QVERIFY(top.size() + 2 * depth > PATH_MAX);

        QCOMPARE(walk(fx.path("/pkg")), QStringList{"1/1"});
        QVERIFY(lexists(top));
        QCOMPARE(removal::removeRemains(fx.path("/pkg")).path, QString());
        QVERIFY(!lexists(top));
    }

    // What the sweep cannot delete either (a folder that refuses) is named
    // in one log line with its path; the record goes all the same.
    void refusingFolderIsNamed()
    {
        Fixture fx;
        fx.registry(registryOf({AppRecord("1").name("pkg").fullname("Pkg")}));
        fx.writeBytes("/pkg/ro/f", "x");
        fx.writeBytes("/pkg/ro/g", "x");
        fx.writeBytes("/pkg/other", "x");
        const QByteArray ro = QFile::encodeName(fx.path("/pkg/ro"));
        if (!setRefusing(ro, true))
            QSKIP("this file system cannot make a folder refuse deletions");
        struct Undo
        {
            QByteArray folder;
            ~Undo() { setRefusing(folder, false); }
        } undo{ro};
        const QString folder = removal::packageFolder("pkg");
        removal::removeFiles(folder);
        LogCapture log;
        QVERIFY(removal::record({folder, "1", "Pkg", "Pkg"}));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().value(0).startsWith("Pkg: could not delete " + fx.path("/pkg/ro") + " ("),
                 qPrintable(log.lines().value(0)));
        QVERIFY(log.lines().value(0).endsWith(").")); // one place only
        QVERIFY(!registry::read().contains("1"));
        QVERIFY(QFile::exists(fx.path("/pkg/ro/f")));
        QVERIFY(!QFile::exists(fx.path("/pkg/other")));
    }

    // A package folder that is itself a link: one that leads out of the
    // root, or into one of its own folders, is no package's folder, and
    // nothing behind it is touched; one that stays inside goes as a link.
    void packageFolderThatIsALink()
    {
        Fixture fx;
        QTemporaryDir outside;
        writeFile(outside.filePath("keep.txt"));
        fx.write("/zelvo/data/keep", "x");
        fx.write("/real/keep", "x");
        QVERIFY(QFile::link(outside.path(), fx.path("/out")));
        QVERIFY(QFile::link(fx.path("/zelvo/data"), fx.path("/own")));
        QVERIFY(QFile::link(fx.path("/real"), fx.path("/pkg")));
        QCOMPARE(removal::packageFolder("out"), QString());
        QCOMPARE(removal::refusal("out", "Out"),
                 "Out was not removed: " + fx.path("/out") + " leads out of the install root.");
        QCOMPARE(removal::packageFolder("own"), QString());
        QVERIFY(!removal::refusal("own", "Own").isEmpty());

        const QString folder = removal::packageFolder("pkg");
        QCOMPARE(folder, fx.path("/pkg"));
        QCOMPARE(walk(folder), QStringList());
        removal::removeRemains(folder);
        QVERIFY(!QFileInfo(folder).isSymLink());
        QVERIFY(QFile::exists(fx.path("/real/keep")));
        QVERIFY(QFile::exists(outside.filePath("keep.txt")));
        QVERIFY(QFile::exists(fx.path("/zelvo/data/keep")));
    }

    void missingFolder()
    {
        Fixture fx;
        const QString folder = removal::packageFolder("absent");
        QCOMPARE(walk(folder), QStringList());
        removal::removeRemains(folder);
        QVERIFY(QDir(fx.root()).exists("zelvo/data"));
    }

    void softnameIsOnePlainName_data()
    {
        QTest::addColumn<QString>("softname");
        QTest::addColumn<bool>("accepted");
        // clang-format off
        QTest::newRow("plain")     << "apache"  << true;
        QTest::newRow("parent")    << ".."      << false;
        QTest::newRow("self")      << "."       << false;
        QTest::newRow("empty")     << ""        << false;
        QTest::newRow("path")      << "a/b"     << false;
        QTest::newRow("backslash") << "..\\etc" << false;
        QTest::newRow("the root's own") << "zelvo" << false;
        QTest::newRow("the root's pages") << "www" << false;
        // clang-format on
    }
    void softnameIsOnePlainName()
    {
        QFETCH(QString, softname);
        QFETCH(bool, accepted);
        Fixture fx;
        fx.write("/zelvo/keep", "x");
        QCOMPARE(removal::packageFolder(softname).isEmpty(), !accepted);
        QCOMPARE(removal::refusal(softname, "Apache").isEmpty(), accepted);
        // A refused name gives no folder; were that read as the working
        // folder, only the fixture would suffer.
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(fx.path("/zelvo"));
        removal::removeFiles(removal::packageFolder(softname));
        removal::removeRemains(removal::packageFolder(softname));
        QDir::setCurrent(cwd);
        QVERIFY(QFile::exists(fx.path("/zelvo/keep")));
    }

    // The record goes, and the autostart key stored in another spelling of its case.
    void forgetsRecordAndAutostartKey()
    {
        Fixture fx;
        fx.registry(registryOf({AppRecord("1").name("apache").fullname("Apache 2.4"),
                                AppRecord("2").name("mysql").fullname("MySQL 8")}));
        fx.ini("APACHE 2.4", "true");
        fx.ini("MySQL 8", "false");
        QVERIFY(removal::forget("1", "Apache 2.4"));
        QCOMPARE(registry::read().keys(), QStringList({"2"}));
        QCOMPARE(readIniValue("apache 2.4"), QString());
        QCOMPARE(readIniValue("MySQL 8"), QString("false"));
        QVERIFY(!fx.read("/zelvo/zelvo.ini").contains("APACHE"));

        // No key to remove: the settings file is left as it is.
        const QByteArray ini = fx.read("/zelvo/zelvo.ini");
        QVERIFY(removal::forget("2", "Other"));
        QCOMPARE(fx.read("/zelvo/zelvo.ini"), ini);
    }

    // A registry that does not parse refuses the removal up front and is
    // never written over; the autostart key stays with it.
    void garbledRegistryIsLeftAsItIs()
    {
        Fixture fx;
        const QByteArray garbled = "{\"1\": {\"name\": \"apache\"";
        fx.write("/zelvo/data/apps", garbled);
        fx.ini("Apache 2.4", "true");
        LogCapture log;
        QVERIFY(!removal::refusal("apache", "Apache 2.4").isEmpty());
        QVERIFY(!removal::forget("1", "Apache 2.4"));
        QCOMPARE(fx.read("/zelvo/data/apps"), garbled);
        QCOMPARE(readIniValue("Apache 2.4"), QString("true"));
        QCOMPARE(log.lines().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRemoval)
#include "tst_removal.moc"
