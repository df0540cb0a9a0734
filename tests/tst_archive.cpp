// The archive core: both formats unpack into their target and nothing an
// archive holds lands, or writes through a link, outside it.
#include "stack/archive/archive.h"
#include "stack/globals.h"
#include "stack/paths.h"
#include "support/filetree.h"
#include "support/fixture.h"
#include "devkit/tarbuilder.h"
#include "devkit/zipbuilder.h"

#include <QtConcurrent>
#include <QtTest>

#include <clocale>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using archive::Format;

// Registers the two enums as metatypes so that addColumn and QFETCH can carry them in data rows.
Q_DECLARE_METATYPE(archive::Format)
Q_DECLARE_METATYPE(paths::Self)

namespace {
// Everything below folder, links listed by name and not followed.
QStringList tree(const QString &folder)
{
    // Each entry is the full path with the folder prefix cut off, so it starts with "/". The list
    // is sorted so that comparisons do not depend on the order the iterator visits entries.
    // QDir::System makes dangling links show up as well.
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(folder.size());
    out.sort();
    return out;
}

// QFile::link makes symbolic links, so link(2) is called directly to get a hard link. Returns true
// on success.
bool hardLink(const QString &from, const QString &to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// lstat does not follow links, so a dangling symbolic link counts as present, whereas
// QFile::exists would say it is not.
bool lexists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Every "f:" entry holds these bytes, so a file that landed from the archive can be told apart
// from one that stood before or one outside the target.
const QByteArray kContent("from the archive");

// Entries written as "f:name" (a file holding kContent), "d:name/" (a folder),
// "l:name>target" (a symbolic link) and "h:name>target" (a hard link),
// separated by "|". Zip archives hold files and folders only.
TarEntries parseEntries(const QString &listing)
{
    // An empty listing, or empty pieces between "|" separators, gives no entries.
    TarEntries out;
    for (const QString &item : listing.split('|', Qt::SkipEmptyParts)) {
        TarEntry e;
        // Drops the kind letter and the colon: "l:lib>bin" leaves "lib>bin", which gives name
        // "lib" and link "bin".
        const QString body = item.mid(2);
        const int arrow = body.indexOf('>');
        e.name = arrow < 0 ? body : body.left(arrow);
        e.link = arrow < 0 ? QString() : body.mid(arrow + 1);
        // 'f' keeps the entry's default kind and only sets its data. Any letter that is not f, d
        // or l, 'h' included, makes a hard link.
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
    // Returns an empty path when the tar.gz cannot be written, which callers check with QVERIFY.
    if (format == Format::TarGz) {
        const QString path = fx.path("/in.tar.gz");
        return writeTarGz(path, entries) ? path : QString();
    }
    // A zip keeps only each entry's name and data. Kinds and link targets are dropped, so a "d:"
    // entry becomes a name ending in "/" with no data.
    ZipEntries zip;
    for (const TarEntry &e : entries)
        zip << qMakePair(e.name, e.data);
    // Each format is always written to the same name in the fixture root, so a second archive of
    // the same format replaces the first.
    fx.write("/in.zip", zipBytes(zip));
    return fx.path("/in.zip");
}

// Options with only the target set; excludes, hooks, progress and the cancel flag stay at their
// defaults.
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

// Covers name checking, containment through links, hostile archives, names stored as raw bytes,
// exclusions, cancellation, progress, damage, write errors and parallel runs, each for zip and
// tar.gz where both apply.
class TestArchive : public QObject
{
    Q_OBJECT
private slots:
    // The entry-name check on its own: unpacking checks folders again on the
    // way, which would hide a name this check lets through.
    void safeNames_data()
    {
        // Each row is a raw entry name and whether isSafeEntryName should accept it.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("safe");
        // clang-format off
        QTest::newRow("plain file") << QByteArray("info.json") << true;
        QTest::newRow("nested file") << QByteArray("a/b/c.txt") << true;
        QTest::newRow("folder") << QByteArray("dir/") << true;
        QTest::newRow("leading dot folder") << QByteArray("./a.txt") << true;
        QTest::newRow("dot inside") << QByteArray("a/./b") << true;
        QTest::newRow("double slash inside") << QByteArray("a//b") << true;
        // Three dots make a plain name, not a parent step.
        QTest::newRow("three dots") << QByteArray(".../x") << true;
        QTest::newRow("dots with a blank") << QByteArray(".. /x") << true;
        QTest::newRow("dot-dot inside a name") << QByteArray("a..b/..c/d..") << true;
        // A colon counts as a drive only after a letter at the very start, so "1:" and a colon
        // further in are accepted.
        QTest::newRow("colon after a digit") << QByteArray("1:x.txt") << true;
        QTest::newRow("colon later") << QByteArray("ab:c.txt") << true;
        QTest::newRow("bytes that are no text") << QByteArray("caf\xe9/\xff\xfe.txt") << true;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("absolute") << QByteArray("/etc/passwd") << false;
        // A backslash counts as a separator, so a leading one makes the name absolute.
        QTest::newRow("absolute with a backslash") << QByteArray("\\etc\\passwd") << false;
        QTest::newRow("network name") << QByteArray("//server/share/x") << false;
        QTest::newRow("parent") << QByteArray("../x") << false;
        QTest::newRow("parent alone") << QByteArray("..") << false;
        QTest::newRow("parent at the end") << QByteArray("a/..") << false;
        QTest::newRow("parent as a folder") << QByteArray("a/../") << false;
        QTest::newRow("parent after dot") << QByteArray("./../x") << false;
        QTest::newRow("parent with backslashes") << QByteArray("a\\..\\..\\x") << false;
        QTest::newRow("parent climbing out") << QByteArray("a/../../b") << false;
        QTest::newRow("parent after bytes that are no text") << QByteArray("\xff/../../x") << false;
        // These four rows reject a letter followed by a colon at the start, with a slash, a
        // backslash, a name, or nothing after it.
        QTest::newRow("drive") << QByteArray("C:/x") << false;
        QTest::newRow("drive, backslash") << QByteArray("c:\\x") << false;
        QTest::newRow("drive-relative") << QByteArray("c:x") << false;
        QTest::newRow("drive alone") << QByteArray("D:") << false;
        // The explicit length of 3 keeps the NUL byte inside the QByteArray.
        QTest::newRow("nul byte") << QByteArray("a\0b", 3) << false;
        // clang-format on
    }
    // The check is called directly, with no archive and no disk involved.
    void safeNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, safe);
        QCOMPARE(archive::isSafeEntryName(name), safe);
    }

    // The check that a path, links resolved, stays inside a folder, which
    // the configuration editors and the self-update share. Paths are below
    // the root unless they climb out; "alias" is a link to the root.
    void resolvesInside_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<paths::Self>("self");
        QTest::addColumn<bool>("inside");
        // From the rows: Inside counts the folder itself as inside, while Outside counts it as
        // outside.
        const auto out = paths::Self::Outside;
        const auto in = paths::Self::Inside;
        // clang-format off
        QTest::newRow("file") << "" << "in/file" << out << true;
        QTest::newRow("missing tail") << "" << "in/new/deeper" << out << true;
        QTest::newRow("link that stays inside") << "" << "in-link/file" << out << true;
        QTest::newRow("outside through a link") << "" << "out-link/victim" << out << false;
        QTest::newRow("missing tail behind a link out") << "" << "out-link/new/x" << out << false;
        // Even with Inside, a link that leads out of the folder is not the folder.
        QTest::newRow("link out, counted as the folder") << "" << "out-link" << in << false;
        QTest::newRow("the folder itself") << "" << "" << out << false;
        QTest::newRow("the folder itself, counted") << "" << "" << in << true;
        QTest::newRow("the folder by a link to it") << "" << "alias" << in << true;
        QTest::newRow("climbing out") << "" << "in/../../elsewhere" << out << false;
        QTest::newRow("climbing back in") << "" << "in/../in/file" << out << true;
        QTest::newRow("climbing to the folder") << "" << "in/.." << out << false;
        QTest::newRow("climbing from behind a link out") << "" << "out-link/../in/file" << out << false;
        QTest::newRow("climbing from behind a link in") << "" << "in-link/../in/file" << out << true;
        // Lexically this would be in/file, but a ".." behind a name that does not exist is
        // rejected.
        QTest::newRow("climbing below a missing name") << "" << "in/new/../file" << out << false;
        QTest::newRow("base by a link") << "alias" << "in/file" << out << true;
        QTest::newRow("base by a link, missing tail") << "alias" << "in/new" << out << true;
        // A base that does not exist makes every path fail, even the folder itself.
        QTest::newRow("missing base") << "gone" << "in/file" << in << false;
        // clang-format on
    }
    // Sets up in/file, in-link pointing to in, out-link pointing to a temporary folder outside
    // that holds victim, and alias pointing to the root. An empty base stands for the root itself.
    void resolvesInside()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(paths::Self, self);
        QFETCH(bool, inside);
        Fixture fx;
        QTemporaryDir outside;
        fx.write("/in/file", "x");
        QFile(outside.path() + "/victim").open(QIODevice::WriteOnly);
        QVERIFY(QFile::link(fx.path("/in"), fx.path("/in-link")));
        QVERIFY(QFile::link(outside.path(), fx.path("/out-link")));
        QVERIFY(QFile::link(fx.root(), fx.path("/alias")));
        const QString b = base.isEmpty() ? fx.root() : fx.path('/' + base);
        QCOMPARE(paths::resolvesInside(b, fx.path('/' + path), self), inside);
    }

    // Hostile archives and links already standing in or above the target:
    // nothing outside the target is created, changed or written through.
    // ELSE in a link stands for the folder outside, which holds victim.txt.
    void hostile_data()
    {
        // Each row is a format, a name for what stands before extraction, the archive listing, and
        // the outcome columns.
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("entries");
        QTest::addColumn<QStringList>("landed"); // regular files inside the target holding the entry's content
        QTest::addColumn<QStringList>("absent"); // names inside the target that must not exist
        QTest::addColumn<bool>("complete");
        // Each row is spelled once here and expanded into a zip row and a tar.gz row. Rows with
        // tarOnly need link entries, which a zip cannot hold.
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
        // Each spelled-out row becomes one or two data rows; the lambda appends the columns after
        // the format.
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
        // A temporary folder outside the fixture, standing for anything beyond the target that
        // must stay as it was.
        QTemporaryDir elsewhere;
        const QString out = elsewhere.path();
        QFile victim(out + "/victim.txt");
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("untouched");
        victim.close();
        const QString pkg = fx.path("/packages/app");
        // Makes the target itself a link to the outside folder, or else makes it a real folder.
        if (setup == "packagelink")
            QVERIFY(QFile::link(out, pkg));
        else
            QDir().mkpath(pkg);
        // The other setups plant, inside the target, a link to the outside folder, a symbolic link
        // to the victim, a dangling link, or a hard link sharing the victim's inode.
        if (setup == "dirlink")
            QVERIFY(QFile::link(out, pkg + "/linked"));
        if (setup == "filelink")
            QVERIFY(QFile::link(out + "/victim.txt", pkg + "/info.json"));
        if (setup == "dangling")
            QVERIFY(QFile::link(out + "/new.txt", pkg + "/info.json"));
        if (setup == "hardlink")
            QVERIFY(hardLink(out + "/victim.txt", pkg + "/info.json"));

        // ELSE in the listing is replaced by the outside folder's path before the archive is
        // built.
        const QString path = makeArchive(fx, format, parseEntries(QString(entries).replace("ELSE", out)));
        QVERIFY(!path.isEmpty());
        // Everything under the fixture root except what lies inside the target, so stray or
        // staging files left beside the target would show up in the comparison.
        auto outsideTarget = [&] {
            QStringList all = tree(fx.root());
            all.erase(std::remove_if(all.begin(), all.end(),
                                     [](const QString &p) { return p.startsWith("/packages/app/"); }),
                      all.end());
            return all;
        };
        // Snapshots taken before extraction, compared against the state after it.
        const QStringList before = tree(out), rootBefore = outsideTarget();

        const archive::Result r = archive::extract(path, format, into(pkg));
        QVERIFY(r.opened);
        QCOMPARE(r.complete, complete);
        QCOMPARE(tree(out), before);
        QCOMPARE(outsideTarget(), rootBefore);
        // The entry "/abs.txt" must not have landed at the filesystem root.
        QVERIFY(!QFile::exists("/abs.txt"));
        // The victim keeps its content, even through a hard link at the entry's name that shares
        // its inode.
        QCOMPARE(victim.open(QIODevice::ReadOnly) ? victim.readAll() : QByteArray(), QByteArray("untouched"));
        for (const QString &l : landed) {
            // A landed name must be a regular file now, not the link that stood there before.
            QVERIFY2(!QFileInfo(pkg + "/" + l).isSymLink(), qPrintable(l));
            QCOMPARE(fx.read("/packages/app/" + l), kContent);
        }
        for (const QString &a : absent)
            QVERIFY2(!lexists(pkg + "/" + a), qPrintable(a));
        // No staging file named with ".zelvo-part-" may be left in the target. This is skipped
        // when the target is a link out.
        if (setup != "packagelink")
            QVERIFY(!tree(pkg).join(' ').contains(".zelvo-part-"));
    }
    // Names are the bytes the archive holds, never decoded: two names that
    // differ only in bytes that are no text stay two files, and folders and
    // links named so land too, whatever the locale.
    void namesAsBytes_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<bool>("utf8Flag"); // of the zip
        QTest::addColumn<QByteArray>("locale"); // while extracting
        // clang-format off
        QTest::newRow("zip without the UTF-8 flag") << Format::Zip << false << QByteArray("C.UTF-8");
        QTest::newRow("zip marked as UTF-8") << Format::Zip << true << QByteArray("C.UTF-8");
        QTest::newRow("tar.gz") << Format::TarGz << false << QByteArray("C.UTF-8");
        QTest::newRow("tar.gz in the C locale") << Format::TarGz << false << QByteArray("C");
        // clang-format on
    }
    void namesAsBytes()
    {
        QFETCH(Format, format);
        QFETCH(bool, utf8Flag);
        QFETCH(QByteArray, locale);
        // The current locale is saved before anything changes, so that Restore can put it back.
        const QByteArray before = std::setlocale(LC_ALL, nullptr);
        // C.UTF-8 is required while the expected names are built, and the test is skipped on a
        // machine without it.
        if (!std::setlocale(LC_ALL, "C.UTF-8"))
            QSKIP("no UTF-8 locale on this machine");
        // The destructor puts the saved locale back on every way out of the test, including an
        // early return from a failed QVERIFY.
        struct Restore
        {
            QByteArray locale;
            ~Restore() { std::setlocale(LC_ALL, locale.constData()); }
        } restore{before};
        Fixture fx;
        // A pax archive stores its names as UTF-8 where they are text, as bytes where not.
        QMap<QByteArray, QByteArray> expected{
                {"/caf\xc3\xa9.txt", "utf8"}, {"/\xe2\x82\xac-dir", "<folder>"}, {"/\xe2\x82\xac-dir/x", "x"}};
        // Names made of bytes that are no text are added only when the zip is not marked as UTF-8.
        if (!utf8Flag) {
            expected.insert("/caf\xe9.txt", "e9");
            expected.insert("/caf\xe8.txt", "e8");
            expected.insert("/\xff-dir", "<folder>");
            expected.insert("/\xff-dir/bad-\xff\xfe.txt", "fffe");
        }
        QString path;
        if (format == Format::Zip) {
            // Zip entries are plain name and data pairs: a folder gets a trailing "/" and no data.
            QList<QPair<QByteArray, QByteArray>> entries;
            for (auto it = expected.begin(); it != expected.end(); ++it) {
                const bool folder = it.value() == "<folder>";
                entries << qMakePair(it.key().mid(1) + (folder ? "/" : ""), folder ? QByteArray() : it.value());
            }
            fx.write("/in.zip", zipBytesNamed(entries, utf8Flag));
            path = fx.path("/in.zip");
        } else {
            TarEntries entries;
            for (auto it = expected.begin(); it != expected.end(); ++it) {
                TarEntry e;
                // The raw name is the key without its leading "/", so the bytes are passed on
                // exactly as they are.
                e.rawName = it.key().mid(1);
                e.kind = it.value() == "<folder>" ? TarEntry::Folder : TarEntry::File;
                e.data = e.kind == TarEntry::File ? it.value() : QByteArray();
                entries << e;
            }
            // Link targets are bytes too: a hard link's is rewritten under the target.
            TarEntry hard, sym;
            hard.kind = TarEntry::Hardlink;
            hard.rawName = "\xfe-hard";
            hard.rawLink = "caf\xe9.txt";
            sym.kind = TarEntry::Symlink;
            sym.rawName = "\xff-dir/\xfe-sym";
            sym.rawLink = "../caf\xe8.txt";
            entries << hard << sym;
            // The hard link reads the same content as its target. The symbolic link is listed as
            // "-> " followed by its target's bytes, not followed.
            expected.insert("/\xfe-hard", "e9");
            expected.insert("/\xff-dir/\xfe-sym", "-> ../caf\xe8.txt");
            path = fx.path("/in.tar.gz");
            QVERIFY(writeTarGz(path, entries));
        }
        // Switches to the row's locale only now, so that building the archive and extracting it
        // run under different locales.
        QVERIFY(std::setlocale(LC_ALL, locale.constData()));

        const QString target = fx.path("/packages/app");
        const archive::Result r = archive::extract(path, format, into(target));
        QVERIFY2(r.complete, qPrintable(r.error));
        QCOMPARE(entriesBelow(QFile::encodeName(target)), expected);
        // In a tar.gz, the hard link and its target must share one inode.
        if (format == Format::TarGz) {
            struct stat a, b;
            QVERIFY(::stat(QFile::encodeName(target) + "/caf\xe9.txt", &a) == 0);
            QVERIFY(::stat(QFile::encodeName(target) + "/\xfe-hard", &b) == 0);
            QCOMPARE(a.st_ino, b.st_ino);
        }
    }

    // Exclusions test containment, not a prefix; a veto leaves the file as it
    // was. What is left out never reaches the disk and still counts as complete.
    void leftOut_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QStringList>("excludes");
        QTest::addColumn<QString>("veto");
        QTest::addColumn<QStringList>("written");
        // The three entries the archive holds, all written when nothing is left out.
        const QStringList all{"conf/httpd.conf", "extra/conf/x", "bin/a"};
        // clang-format off
        bothFormats("nothing left out", [&](QTestData &d) { d << QStringList() << QString() << all; });
        // "zz" matches nothing, and "conf/" is found inside both "conf/httpd.conf" and
        // "extra/conf/x", so only bin/a is written.
        bothFormats("conf/ excluded", [&](QTestData &d) { d << QStringList{"zz", "conf/"} << QString() << QStringList{"bin/a"}; });
        // An empty string is contained in every name, so nothing at all is written.
        bothFormats("empty exclusion", [&](QTestData &d) { d << QStringList{""} << QString() << QStringList(); });
        // "CONF" does not match "conf", so all three entries are written.
        bothFormats("exclusions are case-sensitive", [&](QTestData &d) { d << QStringList{"CONF"} << QString() << all; });
        // A vetoed file is left as it stood, holding "old".
        bothFormats("vetoed file", [&](QTestData &d) { d << QStringList() << "conf/httpd.conf" << QStringList{"extra/conf/x", "bin/a"}; });
        // clang-format on
    }
    void leftOut()
    {
        QFETCH(Format, format);
        QFETCH(QStringList, excludes);
        QFETCH(QString, veto);
        QFETCH(QStringList, written);
        Fixture fx;
        // A file already at one entry's name, to tell an entry that was written from one that was
        // vetoed or excluded.
        fx.write("/packages/app/conf/httpd.conf", "old");
        // "./extra/conf/x" is reported as "extra/conf/x": the leading "./" is not part of the name
        // the written list gives.
        const QString path = makeArchive(fx, format, parseEntries("f:conf/httpd.conf|f:./extra/conf/x|f:bin/a"));
        archive::Options o = into(fx.path("/packages/app"));
        o.excludes = excludes;
        QStringList asked;
        // Records each name it is asked about and refuses only the vetoed one.
        o.beforeWrite = [&](const QString &rel) {
            asked << rel;
            return rel != veto;
        };
        int reports = 0;
        o.progress = [&](qint64, qint64) { ++reports; };
        const archive::Result r = archive::extract(path, format, o);
        QVERIFY(r.complete);
        QVERIFY(r.error.isEmpty());
        QCOMPARE(r.written, written);
        // One progress report per file written; excluded and vetoed files make none.
        QCOMPARE(reports, written.size());
        // Of the three entries, every one not written counts as skipped, whether excluded or
        // vetoed.
        QCOMPARE(r.skipped.size(), 3 - written.size());
        // Excluded names never reach beforeWrite, while a vetoed name is asked once and then
        // refused.
        QCOMPARE(asked.size(), veto.isEmpty() ? written.size() : written.size() + 1);
        // conf/httpd.conf exists in every row because it stood before the extraction.
        for (const QString &f : QStringList{"conf/httpd.conf", "extra/conf/x", "bin/a"})
            QCOMPARE(QFile::exists(fx.path("/packages/app/") + f),
                     written.contains(f) || f == QString("conf/httpd.conf"));
        QCOMPARE(fx.read("/packages/app/conf/httpd.conf"), written.contains("conf/httpd.conf") ? kContent : "old");
    }

    // A cleared flag stops before the next file entry and leaves no part of
    // one behind; a zip's folder entries are still made.
    void cancelled_data()
    {
        QTest::addColumn<Format>("format");
        // One row per format with no column beyond the format.
        bothFormats("flag cleared after the first file", [](QTestData &) {});
    }
    void cancelled()
    {
        QFETCH(Format, format);
        Fixture fx;
        const QString path = makeArchive(fx, format, parseEntries("f:a.txt|d:later/|f:b.txt|f:c.txt"));
        std::atomic_bool keepGoing{true};
        archive::Options o = into(fx.path("/packages/app"));
        o.keepGoing = &keepGoing;
        // The first progress report, which comes after a.txt is written, clears the flag.
        o.progress = [&](qint64, qint64) { keepGoing = false; };
        const archive::Result r = archive::extract(path, format, o);
        QVERIFY(r.opened);
        QVERIFY(r.cancelled);
        QVERIFY(!r.complete);
        QCOMPARE(r.written, QStringList{"a.txt"});
        QStringList left{"/a.txt"};
        if (format == Format::Zip)
            left << "/later";
        // Neither b.txt nor c.txt, nor any part of them, may stand.
        QCOMPARE(tree(fx.path("/packages/app")), left);
    }

    void progressCountsBytes_data()
    {
        QTest::addColumn<Format>("format");
        bothFormats("sizes 3, 5 and 0", [](QTestData &) {});
    }
    void progressCountsBytes()
    {
        QFETCH(Format, format);
        Fixture fx;
        // A folder entry d/, then d/a with 3 bytes, b with 5 bytes and c empty.
        TarEntries entries = parseEntries("d:d/|f:d/a|f:b|f:c");
        entries[1].data = "abc";
        entries[2].data = "12345";
        entries[3].data.clear();
        const QString path = makeArchive(fx, format, entries);
        QList<QPair<qint64, qint64>> seen;
        archive::Options o = into(fx.path("/packages/app"));
        o.progress = [&](qint64 done, qint64 total) { seen << qMakePair(done, total); };
        QVERIFY(archive::extract(path, format, o).complete);
        // A zip's total is known ahead: 3 + 5 + 0 = 8. A tar.gz reports -1.
        const qint64 total = format == Format::Zip ? 8 : -1; // a tar.gz's size is not known ahead
        // One report per file, counting the empty file and not the folder. Bytes add up: 3, then 3
        // + 5 = 8, then 8 + 0 = 8.
        QCOMPARE(seen, (QList<QPair<qint64, qint64>>{{3, total}, {8, total}, {8, total}}));
    }

    void unreadable_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QByteArray>("bytes");
        // clang-format off
        bothFormats("error page", [](QTestData &d) { d << QByteArray("<html>not an archive</html>"); });
        // The empty bytes column stands for a file that is never written.
        bothFormats("missing file", [](QTestData &d) { d << QByteArray(); });
        // clang-format on
    }
    void unreadable()
    {
        QFETCH(Format, format);
        QFETCH(QByteArray, bytes);
        Fixture fx;
        if (!bytes.isEmpty())
            fx.write("/bad", bytes);
        // Both cases must report the archive as not opened, with an error text.
        const archive::Result r = archive::extract(fx.path("/bad"), format, into(fx.path("/packages/app")));
        QVERIFY(!r.opened);
        QVERIFY(!r.complete);
        QVERIFY(!r.error.isEmpty());
        // An archive that cannot be read lists no names.
        QVERIFY(archive::entryNames(fx.path("/bad"), format).isEmpty());
        // The target is not made when the archive cannot be opened, unlike an empty zip that
        // opens.
        QVERIFY(!QFile::exists(fx.path("/packages/app")));
    }

    void entryNamesInArchiveOrder()
    {
        Fixture fx;
        // "../odd" is listed as the archive holds it: entryNames does not filter unsafe names.
        const TarEntries entries = parseEntries("f:z.txt|d:m/|f:m/a.txt|f:../odd");
        const QStringList names{"z.txt", "m/", "m/a.txt", "../odd"};
        QCOMPARE(archive::entryNames(makeArchive(fx, Format::Zip, entries), Format::Zip), names);
        QStringList tarNames = archive::entryNames(makeArchive(fx, Format::TarGz, entries), Format::TarGz);
        // The trailing "/" on a folder is stripped so the comparison holds whether or not the tar
        // lists the folder with one.
        QCOMPARE(tarNames.replaceInStrings(QRegularExpression("/$"), ""),
                 QStringList({"z.txt", "m", "m/a.txt", "../odd"}));
    }

    // A zip with no entries still makes its target, so the step after it finds
    // the folder and reports what is missing there.
    void emptyZipMakesTheTarget()
    {
        Fixture fx;
        // zipBytes with no entries gives an archive with nothing in it.
        fx.write("/in.zip", zipBytes({}));
        const archive::Result r = archive::extract(fx.path("/in.zip"), Format::Zip, into(fx.path("/packages/app")));
        QVERIFY(r.complete);
        QVERIFY(QFileInfo(fx.path("/packages/app")).isDir());
    }

    // A damaged archive leaves no half-written file, so a missing description
    // is fetched again at the next start; one already there stays as it was.
    void damagedEntryLeavesNothing_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("existing");
        // clang-format off
        QTest::newRow("zip: crc error") << Format::Zip << "crc" << false;
        QTest::newRow("zip: crc error over an existing file") << Format::Zip << "crc" << true;
        QTest::newRow("zip: truncated") << Format::Zip << "truncate" << false;
        QTest::newRow("tar.gz: truncated") << Format::TarGz << "truncate" << false;
        QTest::newRow("tar.gz: truncated over an existing file") << Format::TarGz << "truncate" << true;
        // clang-format on
    }
    void damagedEntryLeavesNothing()
    {
        QFETCH(Format, format);
        QFETCH(QString, damage);
        QFETCH(bool, existing);
        Fixture fx;
        const QString pkg = fx.path("/packages/app");
        if (existing)
            fx.write("/packages/app/info.json", "old");
        else
            QDir().mkpath(pkg);
        // Data that does not compress, so that a cut falls inside it.
        QByteArray body(200000, '\0');
        // The fixed seed makes the same bytes on every run, so any failure can be repeated.
        QRandomGenerator gen(7);
        for (char &c : body)
            c = char(gen.generate());
        TarEntries entries = parseEntries("f:info.json");
        entries[0].data = body;
        const QString path = makeArchive(fx, format, entries);
        // The fixture reads by root-relative path, so the root prefix is cut off.
        QByteArray bytes = fx.read(path.mid(fx.root().size()));
        // A zip's local file header is 30 bytes followed by the name (no extra field is assumed
        // here), so data + 4 falls inside the stored data of info.json.
        const int data = 30 + int(qstrlen("info.json")); // past the zip's local header
        // Flipping one data byte makes the zip's CRC check fail. A tar.gz row uses truncation,
        // cutting the file at half its size.
        if (damage == "crc")
            bytes[data + 4] = char(bytes[data + 4] ^ 0x55);
        else
            bytes.truncate(bytes.size() / 2);
        fx.write(path.mid(fx.root().size()), bytes);
        const archive::Result r = archive::extract(path, format, into(pkg));
        QVERIFY(!r.complete);
        QVERIFY(!r.error.isEmpty());
        if (existing)
            QCOMPARE(fx.read("/packages/app/info.json"), QByteArray("old"));
        // Only the file that stood before remains; otherwise the target is left empty.
        QCOMPARE(tree(pkg), existing ? QStringList{"/info.json"} : QStringList());
    }

    void madeListsWhatDidNotStand_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<bool>("targetStood");
        // Each target state gives a zip row and a tar.gz row.
        for (const bool stood : {false, true}) {
            bothFormats(stood ? "a target that stood" : "a target made on the way",
                        [stood](QTestData &row) { row << stood; });
        }
    }
    // What an extraction made where nothing stood, outermost first: a folder
    // it made stands for all below it, one of the way to the target
    // included; a file it wrote over and a folder it found are not its own.
    void madeListsWhatDidNotStand()
    {
        QFETCH(Format, format);
        QFETCH(bool, targetStood);
        Fixture fx;
        // Neither /apps nor /apps/app exists unless the row makes them first.
        const QString target = fx.path("/apps/app");
        if (targetStood) {
            fx.write("/apps/app/old.txt", "old");
            QDir().mkpath(target + "/conf");
        }
        const QString path = makeArchive(
                fx, format, parseEntries("f:old.txt|d:conf/|f:conf/new|f:fresh|d:dir/|f:dir/a|d:dir/b/|f:dir/b/c"));
        const archive::Result r = archive::extract(path, format, into(target));
        QVERIFY2(r.complete, qPrintable(r.error));
        // The made list holds resolved real paths as bytes, so the root is resolved the same way
        // to compare.
        const QByteArray real = paths::realPath(QFile::encodeName(fx.root()));
        // With a target that stood: old.txt was written over and conf was found, so neither is
        // listed; dir stands for dir/a, dir/b and dir/b/c. With a target made on the way, /apps
        // stands for everything below it.
        const QList<QByteArray> expected = targetStood
                                                   ? QList<QByteArray>{real + "/apps/app/conf/new",
                                                                       real + "/apps/app/fresh", real + "/apps/app/dir"}
                                                   : QList<QByteArray>{real + "/apps"};
        QCOMPARE(r.made, expected);
    }

    // A write that fails (here at a file-size limit) fails the extraction:
    // the file is not reported written, no part of it stands at its name, and
    // the entries after it are not written.
    void writeErrorFails_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<int>("mode");
        // clang-format off
        QTest::newRow("zip") << Format::Zip << 0644;
        QTest::newRow("tar.gz") << Format::TarGz << 0644;
        // A set-id mode on the failing file in a tar.gz must give the same outcome as a plain one.
        QTest::newRow("tar.gz, set-id file") << Format::TarGz << 04755;
        // clang-format on
    }
    void writeErrorFails()
    {
        QFETCH(Format, format);
        QFETCH(int, mode);
        Fixture fx;
        // big.bin sits between two small files, so the test can check that what comes after a
        // failure is not written.
        TarEntries entries = parseEntries("f:small.txt|f:big.bin|f:after.txt");
        entries[1].data = QByteArray(300000, 'b');
        entries[1].mode = mode;
        const QString path = makeArchive(fx, format, entries);
        const QString target = fx.path("/packages/app");
        QDir().mkpath(target);

        struct rlimit before;
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
        struct rlimit limit = before;
        // The soft limit of 100000 bytes lies below big.bin's 300000 bytes, and far above
        // small.txt.
        limit.rlim_cur = 100000;
        // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the test
        // process.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
        const archive::Result r = archive::extract(path, format, into(target));
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(r.opened);
        QVERIFY(!r.complete);
        QVERIFY2(r.error.contains("big.bin"), qPrintable(r.error));
        QCOMPARE(r.written, QStringList{"small.txt"});
        // Neither big.bin, nor any part of it, nor after.txt stands in the target.
        QCOMPARE(tree(target), QStringList{"/small.txt"});
    }

    // What a package's tar.gz holds arrives as it was packed: folders, modes,
    // links that stay inside, hard links as one file; old files are replaced.
    void tarKeepsWhatItHolds()
    {
        Fixture fx;
        fx.write("/packages/app/bin/run", "old");
        // The entries are: a folder and a file given with "./"; a link bin/current pointing to
        // run; a link lib pointing to bin; a hard link bin/again pointing to ./bin/run; then
        // lib/x, which lands through lib inside bin.
        TarEntries entries = parseEntries(
                "d:./bin/|f:./bin/run|l:bin/current>run|l:lib>bin|h:bin/again>./bin/run|f:lib/x|d:doc/|f:doc/a");
        // 0755 is the mode the isExecutable check below expects.
        entries[1].mode = 0755;
        const QString path = makeArchive(fx, Format::TarGz, entries);
        const archive::Result r = archive::extract(path, Format::TarGz, into(fx.path("/packages/app")));
        QVERIFY2(r.complete, qPrintable(r.error));
        // Written names follow archive order without the "./" prefix. Links are listed, while
        // folder entries are not.
        QCOMPARE(r.written, QStringList({"bin/run", "bin/current", "lib", "bin/again", "lib/x", "doc/a"}));
        const QString bin = fx.path("/packages/app/bin");
        QCOMPARE(fx.read("/packages/app/bin/run"), kContent);
        QVERIFY(QFileInfo(bin + "/run").isExecutable());
        // symLinkTarget resolves to an absolute path, so the relative "run" is compared as bin +
        // "/run".
        QCOMPARE(QFileInfo(bin + "/current").symLinkTarget(), bin + "/run");
        QCOMPARE(QFileInfo(fx.path("/packages/app/lib")).symLinkTarget(), bin);
        QVERIFY(QFile::exists(bin + "/x")); // a link inside the target is followed
        struct stat a, b;
        // The hard link and bin/run must share one inode, which makes them one file.
        QVERIFY(::stat(QFile::encodeName(bin + "/run").constData(), &a) == 0);
        QVERIFY(::stat(QFile::encodeName(bin + "/again").constData(), &b) == 0);
        QCOMPARE(a.st_ino, b.st_ino);
        // A new folder's times are set once its files are in.
        for (const QString &timed : {bin + "/run", fx.path("/packages/app/doc")})
            QCOMPARE(QFileInfo(timed).lastModified().toSecsSinceEpoch(), qint64(1000000000));
    }

    // Two extractions at once on two threads share nothing.
    void twoAtOnce()
    {
        Fixture fx;
        TarEntries entries;
        // 200 files of 1000 bytes each, spread over folders d0 to d6 by i % 7 and filled with a
        // letter chosen by i % 26.
        for (int i = 0; i < 200; ++i) {
            TarEntry e;
            e.name = QString("d%1/f%2").arg(i % 7).arg(i);
            e.data = QByteArray(1000, char('a' + i % 26));
            entries << e;
        }
        const QString tar = makeArchive(fx, Format::TarGz, entries);
        const QString zip = makeArchive(fx, Format::Zip, entries);
        // Each call gets its own Options through into and its own target folder.
        auto run = [](const QString &p, Format f, const QString &t) { return archive::extract(p, f, into(t)); };
        QFuture<archive::Result> one = QtConcurrent::run(run, tar, Format::TarGz, fx.path("/one"));
        QFuture<archive::Result> two = QtConcurrent::run(run, zip, Format::Zip, fx.path("/two"));
        // result() blocks until that run has finished.
        QCOMPARE(one.result().written.size(), 200);
        QCOMPARE(two.result().written.size(), 200);
        // Both formats must produce the same tree.
        QCOMPARE(tree(fx.path("/one")), tree(fx.path("/two")));
        // For i = 199, 199 % 7 = 3 gives folder d3, and 199 % 26 = 17 gives 'a' + 17, that is 'r'.
        QCOMPARE(fx.read("/one/d3/f199"), QByteArray(1000, char('a' + 199 % 26)));
    }
};

// Runs the test class under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
