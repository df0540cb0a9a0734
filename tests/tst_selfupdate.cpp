// The self-update's unpacking over an install root: the replaced files kept
// aside at their relative paths, the new ones in place, and an update that
// fails or is given up leaving the installation as it was.
#include "stack/globals.h"
#include "stack/control/instanceguard.h"
#include "stack/vendor/selfupdate.h"
#include "support/filetree.h"
#include "support/fixture.h"
#include "devkit/zipbuilder.h"

#include <QtTest>

#include <sys/stat.h>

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
    return selfupdate::unpackUpdate(fx.root(), fx.path("/update.zip"), cancelled, {});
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
        const QMap<QString, QByteArray> before = filesBelow(fx.root());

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
        QCOMPARE(filesBelow(fx.root()), before);
    }

    void entriesLeadingOutAreNeitherMovedNorWritten()
    {
        Fixture fx;
        fx.write("/outside.txt", "outside");
        fx.write("/elsewhere/b.txt", "elsewhere");
        fx.write("/inst/zelvo/outside.txt", "beside the aside folder");
        fx.write("/inst/a.txt", "old a");
        QVERIFY(QFile::link(fx.path("/elsewhere"), fx.path("/inst/linked")));
        fx.write("/update.zip", zipBytes({{"../outside.txt", "evil"},
                                          {"../../inst/x", "evil"},
                                          {"linked/b.txt", "evil"},
                                          {"a.txt", "new a"}}));
        const selfupdate::UnpackOutcome out =
                selfupdate::unpackUpdate(fx.path("/inst"), fx.path("/update.zip"), {}, {});
        QCOMPARE(out.kind, selfupdate::UnpackOutcome::Complete);
        QCOMPARE(filesBelow(fx.path("/inst")),
                 (QMap<QString, QByteArray>{{"/a.txt", "new a"},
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
