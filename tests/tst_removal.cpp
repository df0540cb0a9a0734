// Package removal without a window: the folder walk and its progress, what
// it never deletes, and the registry record and autostart key it drops.
#include "stack/globals.h"
#include "stack/packages/removal.h"
#include "stack/registry.h"
#include "stack/settings.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/logcapture.h"

#include <QtTest>

namespace {
void writeFile(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("keep");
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

    // A package folder that is itself a link: nothing behind it is touched.
    void packageFolderThatIsALink()
    {
        Fixture fx;
        QTemporaryDir outside;
        writeFile(outside.filePath("keep.txt"));
        QVERIFY(QFile::link(outside.path(), fx.path("/pkg")));
        const QString folder = removal::packageFolder("pkg");
        QCOMPARE(walk(folder), QStringList());
        removal::removeRemains(folder);
        QVERIFY(!QFileInfo(folder).isSymLink());
        QVERIFY(QFile::exists(outside.filePath("keep.txt")));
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
