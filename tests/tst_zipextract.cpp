// Zip unpacking: nothing an archive holds lands outside its target folder, and
// a damaged entry leaves nothing behind.
#include "stack/globals.h"
#include "stack/archive/zipextract.h"
#include "support/fixture.h"
#include "support/zipbuilder.h"

#include <QtTest>

#include <unistd.h>

namespace {
// Everything below folder, links listed by name and not followed.
QStringList tree(const QString &folder)
{
    QStringList out;
    // Hidden and system entries are included. Without QDirIterator::FollowSymlinks, a link to a
    // folder is listed but not entered, so nothing outside the folder is walked.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(folder.size());
    // Sorting makes two listings comparable whatever order the iterator returns.
    out.sort();
    return out;
}

bool hardLink(const QString &from, const QString &to)
{
    // POSIX link() makes a second name for the same file; it returns 0 on success. QFile offers no
    // hard links.
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}
} // namespace

class TestZipExtract : public QObject
{
    Q_OBJECT
private slots:
    // The entry-name check on its own: unpacking checks folders again on the
    // way, which would hide a name this check lets through.
    void entryNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        // clang-format off
        QTest::newRow("plain file") << "info.json" << true;
        QTest::newRow("nested file") << "a/b/c.txt" << true;
        QTest::newRow("folder") << "dir/" << true;
        QTest::newRow("leading dot folder") << "./a.txt" << true;
        QTest::newRow("dot inside") << "a/./b" << true;
        QTest::newRow("double slash inside") << "a//b" << true;
        QTest::newRow("three dots") << ".../x" << true;
        // The first part is ".. " with a blank, not "..", so it is not a parent step.
        QTest::newRow("dots with a blank") << ".. /x" << true;
        QTest::newRow("dot-dot inside a name") << "a..b/..c/d.." << true;
        // Together with "drive-relative" and "drive alone", these rows show a colon rejects a name
        // only after a single leading letter.
        QTest::newRow("colon after a digit") << "1:x.txt" << true;
        QTest::newRow("colon later") << "ab:c.txt" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        // Backslashes count as separators, so a leading backslash is absolute, and "..\\" in the
        // parent rows climbs up.
        QTest::newRow("absolute with a backslash") << "\\etc\\passwd" << false;
        QTest::newRow("network name") << "//server/share/x" << false;
        QTest::newRow("parent") << "../x" << false;
        QTest::newRow("parent alone") << ".." << false;
        QTest::newRow("parent at the end") << "a/.." << false;
        QTest::newRow("parent as a folder") << "a/../" << false;
        QTest::newRow("parent after dot") << "./../x" << false;
        QTest::newRow("parent with backslashes") << "a\\..\\..\\x" << false;
        QTest::newRow("parent climbing out") << "a/../../b" << false;
        QTest::newRow("drive") << "C:/x" << false;
        QTest::newRow("drive, backslash") << "c:\\x" << false;
        QTest::newRow("drive-relative") << "c:x" << false;
        QTest::newRow("drive alone") << "D:" << false;
        // An embedded NUL character must be rejected, even though the rest of the name is plain.
        QTest::newRow("nul byte") << QString("a") + QChar(0) + "b" << false;
        // clang-format on
    }
    void entryNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(zipextract::isSafeEntryName(name), safe);
    }

    void entriesStayInsideTheTarget()
    {
        Fixture fx;
        const QString target = fx.path("/packages/app");
        QDir().mkpath(fx.path("/elsewhere"));
        QDir().mkpath(target);
        // A link inside the target leads to /elsewhere, so "linked/through.txt" must not write
        // through it.
        QVERIFY(QFile::link(fx.path("/elsewhere"), target + "/linked"));
        fx.write("/in.zip", zipBytes({{"ok/dir/file.txt", "kept"},
                                      {"../up.txt", "x"},
                                      {"/abs.txt", "x"},
                                      {"a/../../b.txt", "x"},
                                      {"..\\win.txt", "x"},
                                      {"C:/drive.txt", "x"},
                                      {"linked/through.txt", "x"},
                                      {"empty/", ""}}));
        const zipextract::Result r = zipextract::extractAll(fx.path("/in.zip"), target);
        QVERIFY(r.opened);
        // Skipped entries do not make the result incomplete; complete stays true with six names
        // refused.
        QVERIFY(r.complete);
        QCOMPARE(fx.read("/packages/app/ok/dir/file.txt"), QByteArray("kept"));
        QVERIFY(QDir(target + "/empty").exists());
        // Of the eight entries, only "ok/dir/file.txt" and "empty/" are kept. The other six are
        // refused, including the one reached through the link.
        QCOMPARE(r.skipped.size(), 6);
        QVERIFY(!QFile::exists(fx.path("/packages/up.txt")));
        QVERIFY(!QFile::exists(fx.path("/packages/b.txt")));
        // "/abs.txt" is checked at the real filesystem root, where an absolute entry name would
        // have landed.
        QVERIFY(!QFile::exists("/abs.txt"));
        QVERIFY(!QFile::exists(fx.path("/elsewhere/through.txt")));

        fx.write("/bad.zip", "<html>not a zip</html>");
        // Bytes that are not a zip archive report opened as false.
        QVERIFY(!zipextract::extractAll(fx.path("/bad.zip"), target).opened);
    }

    // Links already standing in or above the package folder: the archive's
    // entries must neither create nor write anything where they lead.
    void linksInThePackageFolder_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("entry");
        // Rows with written false only require that nothing outside changes; whether the entry
        // lands is not checked.
        QTest::addColumn<bool>("written"); // the entry lands inside the package folder
        // clang-format off
        QTest::newRow("folder link, entry below it") << "dirlink" << "linked/sub/deep.txt" << false;
        QTest::newRow("folder link, folder entry below it") << "dirlink" << "linked/made/" << false;
        QTest::newRow("symlink at the entry's name") << "filelink" << "info.json" << true;
        // The link leads to a file that does not exist yet; tree(out) at the end would show it if
        // the write followed the link.
        QTest::newRow("dangling symlink at the entry's name") << "dangling" << "info.json" << true;
        // The entry's name shares its data with victim.txt. Writing into the existing file would
        // change the victim, so the entry must land as a new file in its place.
        QTest::newRow("hard link at the entry's name") << "hardlink" << "info.json" << true;
        QTest::newRow("package folder itself a link") << "packagelink" << "info.json" << false;
        // clang-format on
    }
    void linksInThePackageFolder()
    {
        QFETCH(QString, setup);
        QFETCH(QString, entry);
        QFETCH(bool, written);
        Fixture fx;
        QTemporaryDir elsewhere;
        const QString out = elsewhere.path();
        QFile f(out + "/victim.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("untouched");
        f.close();
        const QString pkg = fx.path("/packages/app");
        if (setup == "packagelink")
            QVERIFY(QFile::link(out, pkg));
        else
            QDir().mkpath(pkg);
        if (setup == "dirlink")
            QVERIFY(QFile::link(out, pkg + "/linked"));
        if (setup == "filelink")
            QVERIFY(QFile::link(out + "/victim.txt", pkg + "/info.json"));
        if (setup == "dangling")
            QVERIFY(QFile::link(out + "/new.txt", pkg + "/info.json"));
        if (setup == "hardlink")
            QVERIFY(hardLink(out + "/victim.txt", pkg + "/info.json"));
        // The listing before extraction is compared afterwards, which catches any file or folder
        // created outside.
        const QStringList before = tree(out);

        fx.write("/in.zip", zipBytes({{entry, "from the archive"}}));
        const zipextract::Result r = zipextract::extractAll(fx.path("/in.zip"), pkg);
        QVERIFY(r.opened);
        QCOMPARE(tree(out), before);
        // The victim is reopened and read, so a write through a symlink or a hard link shows as
        // changed content.
        QCOMPARE(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), QByteArray("untouched"));
        if (written) {
            QVERIFY(r.complete);
            // A symlink at the entry's name is replaced by a regular file, not written through.
            QVERIFY(!QFileInfo(pkg + "/" + entry).isSymLink());
            QCOMPARE(fx.read("/packages/app/" + entry), QByteArray("from the archive"));
        }
    }

    // A damaged archive leaves no half-written file, so a missing description
    // is fetched again at the next start; one already there stays as it was.
    void damagedEntryLeavesNothing_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("existing");
        // clang-format off
        QTest::newRow("crc error") << "crc" << false;
        QTest::newRow("crc error over an existing file") << "crc" << true;
        QTest::newRow("truncated") << "truncate" << false;
        // clang-format on
    }
    void damagedEntryLeavesNothing()
    {
        QFETCH(QString, damage);
        QFETCH(bool, existing);
        Fixture fx;
        const QString pkg = fx.path("/packages/app");
        if (existing)
            fx.write("/packages/app/info.json", "old");
        else
            QDir().mkpath(pkg);
        const QByteArray body = QByteArray(R"({"type":"service","commands":"x"})").repeated(20);
        QByteArray zip = zipBytes({{"info.json", body}});
        // A zip local file header has 30 fixed bytes before the name. With no extra field, the
        // entry's data starts at 30 + 9 = 39, and byte 43 is flipped.
        const int data = 30 + int(qstrlen("info.json")); // past the local header
        if (damage == "crc")
            zip[data + 4] = char(zip[data + 4] ^ 0x55);
        else
            zip.truncate(zip.size() / 2);
        fx.write("/in.zip", zip);
        const zipextract::Result r = zipextract::extractAll(fx.path("/in.zip"), pkg);
        // Only complete is asserted: a truncated archive may already fail to open.
        QVERIFY(!r.complete);
        if (existing)
            QCOMPARE(fx.read("/packages/app/info.json"), QByteArray("old"));
        else
            QVERIFY(!QFile::exists(pkg + "/info.json"));
        // The package folder must hold nothing else afterwards, such as a partial or temporary
        // file.
        QCOMPARE(tree(pkg), existing ? QStringList{"/info.json"} : QStringList());
    }
};

QTEST_GUILESS_MAIN(TestZipExtract)
#include "tst_zipextract.moc"
