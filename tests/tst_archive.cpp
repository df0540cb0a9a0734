// The archive core: both formats unpack into their target and nothing an
// archive holds lands, or writes through a link, outside it.
#include "stack/archive/archive.h"
#include "stack/globals.h"
#include "support/fixture.h"
#include "support/tarbuilder.h"
#include "support/zipbuilder.h"

#include <QtConcurrent>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using archive::Format;

Q_DECLARE_METATYPE(archive::Format)

namespace {
// Everything below folder, links listed by name and not followed.
QStringList tree(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(folder.size());
    out.sort();
    return out;
}

bool hardLink(const QString &from, const QString &to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool lexists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

const QByteArray kContent("from the archive");

// Entries written as "f:name" (a file holding kContent), "d:name/" (a folder),
// "l:name>target" (a symbolic link) and "h:name>target" (a hard link),
// separated by "|". Zip archives hold files and folders only.
TarEntries parseEntries(const QString &spec)
{
    TarEntries out;
    for (const QString &item : spec.split('|', Qt::SkipEmptyParts)) {
        TarEntry e;
        const QString body = item.mid(2);
        const int arrow = body.indexOf('>');
        e.name = arrow < 0 ? body : body.left(arrow);
        e.link = arrow < 0 ? QString() : body.mid(arrow + 1);
        switch (item.at(0).toLatin1()) {
        case 'f':
            e.data = kContent;
            break;
        case 'd':
            e.kind = TarEntry::Folder;
            break;
        case 'l':
            e.kind = TarEntry::Symlink;
            break;
        default:
            e.kind = TarEntry::Hardlink;
        }
        out << e;
    }
    return out;
}

// Writes the entries as an archive of the format; returns its path.
QString makeArchive(const Fixture &fx, Format format, const TarEntries &entries)
{
    if (format == Format::TarGz) {
        const QString path = fx.path("/in.tar.gz");
        return writeTarGz(path, entries) ? path : QString();
    }
    ZipEntries zip;
    for (const TarEntry &e : entries)
        zip << qMakePair(e.name, e.data);
    fx.write("/in.zip", zipBytes(zip));
    return fx.path("/in.zip");
}

archive::Options into(const QString &target)
{
    archive::Options o;
    o.target = target;
    return o;
}

// One row per format (tar.gz only when the case needs links), the format first.
void bothFormats(const char *name, const std::function<void(QTestData &)> &row, bool tarOnly = false)
{
    if (!tarOnly)
        row(QTest::newRow(QByteArray("zip: ").append(name).constData()) << Format::Zip);
    row(QTest::newRow(QByteArray("tar.gz: ").append(name).constData()) << Format::TarGz);
}
} // namespace

class TestArchive : public QObject
{
    Q_OBJECT
private slots:
    // The entry-name check on its own: unpacking checks folders again on the
    // way, which would hide a name this check lets through.
    void safeNames_data()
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
        QTest::newRow("dots with a blank") << ".. /x" << true;
        QTest::newRow("dot-dot inside a name") << "a..b/..c/d.." << true;
        QTest::newRow("colon after a digit") << "1:x.txt" << true;
        QTest::newRow("colon later") << "ab:c.txt" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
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
        QTest::newRow("nul byte") << QString("a") + QChar(0) + "b" << false;
        // clang-format on
    }
    void safeNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(archive::isSafeEntryName(name), safe);
    }

    // Hostile archives and links already standing in or above the target:
    // nothing outside the target is created, changed or written through.
    // ELSE in a link stands for the folder outside, which holds victim.txt.
    void hostile_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("entries");
        QTest::addColumn<QStringList>("landed"); // regular files inside the target holding the entry's content
        QTest::addColumn<QStringList>("absent"); // names inside the target that must not exist
        QTest::addColumn<bool>("complete");
        const struct
        {
            const char *name, *setup, *entries, *landed, *absent;
            bool complete, tarOnly;
        } rows[] = {
                // clang-format off
                {"escaping names", "", "f:../up.txt|f:/abs.txt|f:a/../../b.txt|f:..\\win.txt|f:C:/drive.txt|f:ok/dir/file.txt", "ok/dir/file.txt", "", true, false},
                {"folder link, entry below it", "dirlink", "f:linked/sub/deep.txt", "", "", true, false},
                {"folder link, folder entry below it", "dirlink", "d:linked/made/", "", "", true, false},
                {"symlink at the entry's name", "filelink", "f:info.json", "info.json", "", true, false},
                {"dangling symlink at the entry's name", "dangling", "f:info.json", "info.json", "", true, false},
                {"hard link at the entry's name", "hardlink", "f:info.json", "info.json", "", true, false},
                {"target itself a link", "packagelink", "f:info.json", "", "", false, false},
                {"absolute symlink, file through it", "", "l:out>ELSE|f:out/x.txt", "out/x.txt", "", true, true},
                {"climbing symlink, file through it", "", "l:up>../../..|f:up/x.txt", "up/x.txt", "", true, true},
                {"symlink climbing through a link", "", "l:d>.|l:e>d/sub/../..|f:e/x.txt", "e/x.txt", "", true, true},
                {"symlink to a file outside", "", "l:v.txt>ELSE/victim.txt", "", "v.txt", true, true},
                {"hard link to a file outside", "", "h:h.txt>ELSE/victim.txt", "", "h.txt", true, true},
                {"hard link climbing out", "", "h:h.txt>../../../victim.txt", "", "h.txt", true, true},
                {"hard link to a hard link standing there", "hardlink", "h:h.txt>info.json|f:h.txt", "h.txt", "", true, true},
                // clang-format on
        };
        for (const auto &r : rows) {
            bothFormats(
                    r.name,
                    [&](QTestData &d) {
                        d << QString(r.setup) << QString(r.entries) << QString(r.landed).split('|', Qt::SkipEmptyParts)
                          << QString(r.absent).split('|', Qt::SkipEmptyParts) << r.complete;
                    },
                    r.tarOnly);
        }
    }
    void hostile()
    {
        QFETCH(Format, format);
        QFETCH(QString, setup);
        QFETCH(QString, entries);
        QFETCH(QStringList, landed);
        QFETCH(QStringList, absent);
        QFETCH(bool, complete);
        Fixture fx;
        QTemporaryDir elsewhere;
        const QString out = elsewhere.path();
        QFile victim(out + "/victim.txt");
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("untouched");
        victim.close();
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

        const QString path = makeArchive(fx, format, parseEntries(QString(entries).replace("ELSE", out)));
        QVERIFY(!path.isEmpty());
        auto outsideTarget = [&] {
            QStringList all = tree(fx.root());
            all.erase(std::remove_if(all.begin(), all.end(),
                                     [](const QString &p) { return p.startsWith("/packages/app/"); }),
                      all.end());
            return all;
        };
        const QStringList before = tree(out), rootBefore = outsideTarget();

        const archive::Result r = archive::extract(path, format, into(pkg));
        QVERIFY(r.opened);
        QCOMPARE(r.complete, complete);
        QCOMPARE(tree(out), before);
        QCOMPARE(outsideTarget(), rootBefore);
        QVERIFY(!QFile::exists("/abs.txt"));
        QCOMPARE(victim.open(QIODevice::ReadOnly) ? victim.readAll() : QByteArray(), QByteArray("untouched"));
        for (const QString &l : landed) {
            QVERIFY2(!QFileInfo(pkg + "/" + l).isSymLink(), qPrintable(l));
            QCOMPARE(fx.read("/packages/app/" + l), kContent);
        }
        for (const QString &a : absent)
            QVERIFY2(!lexists(pkg + "/" + a), qPrintable(a));
        if (setup != "packagelink")
            QVERIFY(!tree(pkg).join(' ').contains(".zelvo-part-"));
    }
};

QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
