// Settings file, JSON reading and writing, the administrator test, versions.
#include "platform/platform.h"
#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/config/placeholders.h"
#include "stack/settings.h"
#include "stack/version.h"
#include "support/fixture.h"

#include <QSettings>
#include <QtTest>

#include <unistd.h>

namespace {
// Every way the panel saves a file, each given the file to save and the text to put there.
using Writer = void (*)(const QString &path, const QByteArray &text);
// QVERIFY works inside these void helpers: on a failed write it records the failure and returns
// early, so the calling test stops at its next check.
void viaBytes(const QString &path, const QByteArray &text) { QVERIFY(bytefile::writeAtomic(path, text)); }
void viaJson(const QString &path, const QByteArray &text)
{
    // The text is wrapped as the string value of key "k", so the saved file holds a JSON object
    // rather than the raw text; the later contains("new") check still finds it inside the value.
    QVERIFY(json::writeObject(path, QJsonObject{{"k", QString::fromUtf8(text)}}));
}
// The path is ignored because writeIniValue always writes the settings file; the rows using this
// writer set their target to "/zelvo/zelvo.ini" so the checks look at the same file.
void viaSettings(const QString &, const QByteArray &text) { writeIniValue("k", QString::fromUtf8(text)); }
void viaPlaceholders(const QString &path, const QByteArray &text)
{
    // Passing an empty Values set means the text is written with no placeholder values supplied.
    QVERIFY(placeholders::writeFilled(path, text, placeholders::Values()));
}
} // namespace
// Registering the function-pointer type lets it be used as a QTest data column and read back with
// QFETCH.
Q_DECLARE_METATYPE(Writer)

class TestSettingsJson : public QObject
{
    Q_OBJECT
private slots:
    void missingKeyAndFileReadEmpty()
    {
        Fixture fx;
        // Reading from a settings file that does not exist yields an empty string, and the next
        // check confirms the read did not create the file.
        QCOMPARE(readIniValue("startup"), QString());
        QVERIFY(!QFile::exists(fx.path("/zelvo/zelvo.ini")));
        // writeIniValue returns an empty string on success and a message naming the file on
        // failure.
        QCOMPARE(writeIniValue("startup", "true"), QString());
        QCOMPARE(readIniValue("startup"), QString("true"));
    }

    void keysIgnoreCaseAndKeepFirstSpelling()
    {
        Fixture fx;
        // Lookups ignore case: a later write spelled "FILEZILLA SERVER" updates this entry in
        // place, so the file keeps one key with the first spelling, its space escaped as %20.
        writeIniValue("FileZilla Server", "true");
        QCOMPARE(readIniValue("filezilla server"), QString("true"));
        writeIniValue("FILEZILLA SERVER", "false");
        const QByteArray text = fx.read("/zelvo/zelvo.ini");
        QVERIFY2(text.contains("FileZilla%20Server=false"), text.constData());
        QVERIFY(!text.contains("FILEZILLA"));
        QCOMPARE(text.count("Server="), 1);
    }

    void valuesWithCommasAndHandWrittenLines()
    {
        Fixture fx;
        // A comma inside a value written through writeIniValue reads back as the same text.
        writeIniValue("Editor2", "/opt/edit,or/bin");
        QCOMPARE(readIniValue("Editor2"), QString("/opt/edit,or/bin"));
        // Overwriting the file by hand checks values the code did not write itself; "CRON" finds
        // the lowercase "cron" key.
        fx.write("/zelvo/zelvo.ini", "[General]\ncron=off\nBrowser=/usr/bin/a,b\n");
        QCOMPARE(readIniValue("CRON"), QString("off"));
        QCOMPARE(readIniValue("browser"), QString("/usr/bin/a,b"));
    }

    // A hand-written value with commas reads as the text it was: Qt splits it
    // into a list and drops the blanks around the commas.
    void commaValuesKeepTheirText_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // clang-format off
        QTest::newRow("comma") << QByteArray("Browser=/usr/bin/a,b") << "browser" << "/usr/bin/a,b";
        QTest::newRow("comma and blank") << QByteArray("Editor2=/opt/My Apps/a, b/ed") << "Editor2" << "/opt/My Apps/a, b/ed";
        // Blanks inside the value survive: here " , " stays as written, and in the next row the
        // tab after the comma is kept.
        QTest::newRow("blanks both sides, then none") << QByteArray("k=x , y,z") << "k" << "x , y,z";
        QTest::newRow("tab") << QByteArray("k=a,\tb") << "k" << "a,\tb";
        // Quotes around a part are dropped while its comma is kept: "q, r", s reads as q, r, s.
        QTest::newRow("quoted comma") << QByteArray("k=\"q, r\", s") << "k" << "q, r, s";
        QTest::newRow("escaped key") << QByteArray("FileZilla%20Server=a, b") << "filezilla server" << "a, b";
        // Only the blanks at the two ends of the whole value are removed.
        QTest::newRow("outer blanks go") << QByteArray("k= lead, trail ") << "k" << "lead, trail";
        // Only the [General] section is read, so the k under [Other] never wins.
        QTest::newRow("other section ignored") << QByteArray("k=1, 2\n[Other]\nk=3,4") << "k" << "1, 2";
        // clang-format on
    }
    void commaValuesKeepTheirText()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        QFETCH(QString, value);
        Fixture fx;
        // Each row's line is placed under a [General] header, with a final newline, before
        // reading.
        fx.write("/zelvo/zelvo.ini", "[General]\n" + line + "\n");
        QCOMPARE(readIniValue(key), value);
    }

    void unwritableFileSaysWhy()
    {
        Fixture fx;
        const QString file = fx.path("/zelvo/zelvo.ini");
        // Putting a plain file where the folder should be makes the settings file impossible to
        // create, which produces the "could not be written" message and an empty read.
        QDir(fx.path("/zelvo")).removeRecursively();
        fx.write("/zelvo", "a file where the folder should be");
        QCOMPARE(writeIniValue("x", "y"), file + " could not be written.");
        QCOMPARE(readIniValue("x"), QString());

        // Marked read-only: neither a write nor a removal touches it, also as administrator.
        QVERIFY(QFile::remove(fx.path("/zelvo")));
        // fx.ini seeds k=v so there is an existing file to protect; owner and group read
        // permission alone makes it read-only.
        fx.ini("k", "v");
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup));
        const QFileDevice::Permissions mode = QFile::permissions(file);
        const QByteArray before = fx.read("/zelvo/zelvo.ini");
        // A refused write reports "is read-only", removeIniValue returns false, and both the bytes
        // and the mode stay exactly as before.
        QCOMPARE(writeIniValue("x", "y"), file + " is read-only.");
        QVERIFY(!removeIniValue("k"));
        QCOMPARE(fx.read("/zelvo/zelvo.ini"), before);
        QCOMPARE(QFile::permissions(file), mode);
    }

    void vendorAddressesDefaultToHttps()
    {
        Fixture fx;
        // Each of the five vendor and installer addresses must default to an https address.
        for (const QString &u : {settings::vendorApiUrl(), settings::vendorMirrorUrl(), settings::vendorImagesUrl(),
                                 settings::vendorSiteUrl(), settings::autoInstallerUrl()})
            QVERIFY2(u.startsWith("https://"), qPrintable(u));
        writeIniValue("vendorapiurl", "http://127.0.0.1:9/");
        QCOMPARE(settings::vendorApiUrl(), QString("http://127.0.0.1:9"));
    }

    void jsonReading_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("members");
        // -1 means no file is created; the expected size is qMax(members, 0), so a missing file,
        // empty text, an array, null and malformed JSON all read as an empty object.
        QTest::newRow("missing") << QByteArray() << -1;
        QTest::newRow("empty") << QByteArray("") << 0;
        QTest::newRow("array") << QByteArray("[]") << 0;
        QTest::newRow("null") << QByteArray("null") << 0;
        QTest::newRow("malformed") << QByteArray("{\"a\": ") << 0;
        QTest::newRow("object") << QByteArray("{\"a\": {}, \"b\": 1}") << 2;
    }
    void jsonReading()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, members);
        Fixture fx;
        if (members >= 0)
            fx.write("/f.json", content);
        QCOMPARE(json::readObject(fx.path("/f.json")).size(), qMax(members, 0));
    }

    void jsonLookupsAndOrder()
    {
        const QJsonObject o = QJsonDocument::fromJson(R"({"9":{}, "10":{}, "100":{}, "12":{}, "3":{},
                                                         "n": 1, "s": "1", "a": "x"})")
                                      .object();
        // QJsonObject keeps its keys sorted as strings, so "10" < "100" < "12" < "3" < "9", and
        // these digit keys come before the letter keys.
        QCOMPARE(o.keys().mid(0, 5), QStringList({"10", "100", "12", "3", "9"}));
        // json::str does not convert: the number 1 gives an empty string, and the number is not
        // equal to the string "1".
        QCOMPARE(json::str(o, "n"), QString());
        QCOMPARE(json::str(o, "s"), QString("1"));
        QVERIFY(o.value("n") != QJsonValue("1"));
        // Asking for an array where a string is stored, or for an object under a missing key,
        // gives an empty result rather than an error.
        QVERIFY(json::arr(o, "a").isEmpty());
        QVERIFY(json::obj(o, "missing").isEmpty());
    }

    void jsonWritingIsIndentedAndSorted()
    {
        Fixture fx;
        // Output is sorted by key ("a" before "b" even though "b" was inserted first), indented
        // four spaces per level, and ends with a newline.
        QVERIFY(json::writeObject(fx.path("/f.json"), QJsonObject{{"b", "2"}, {"a", QJsonObject{{"c", "3"}}}}));
        QCOMPARE(fx.read("/f.json"),
                 QByteArray("{\n    \"a\": {\n        \"c\": \"3\"\n    },\n    \"b\": \"2\"\n}\n"));
    }

    // A link at the saved name, or at the scratch name of the placeholder fill,
    // is replaced by the new file; what it led to is never written.
    void writersReplaceLinks_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("hard");
        // clang-format off
        QTest::newRow("bytes, symlink") << Writer(viaBytes) << "/conf/a.conf" << "/conf/a.conf" << false;
        QTest::newRow("bytes, hard link") << Writer(viaBytes) << "/conf/a.conf" << "/conf/a.conf" << true;
        QTest::newRow("json, symlink") << Writer(viaJson) << "/zelvo/data/apps" << "/zelvo/data/apps" << false;
        QTest::newRow("json, hard link") << Writer(viaJson) << "/zelvo/data/apps" << "/zelvo/data/apps" << true;
        QTest::newRow("settings, symlink") << Writer(viaSettings) << "/zelvo/zelvo.ini" << "/zelvo/zelvo.ini" << false;
        QTest::newRow("settings, hard link") << Writer(viaSettings) << "/zelvo/zelvo.ini" << "/zelvo/zelvo.ini" << true;
        QTest::newRow("fill, symlink") << Writer(viaPlaceholders) << "/conf/a.conf" << "/conf/a.conf" << false;
        QTest::newRow("fill, hard link") << Writer(viaPlaceholders) << "/conf/a.conf" << "/conf/a.conf" << true;
        QTest::newRow("fill, scratch symlink") << Writer(viaPlaceholders) << "/conf/a.conf" << "/temp1.txt" << false;
        QTest::newRow("fill, scratch hard link") << Writer(viaPlaceholders) << "/conf/a.conf" << "/temp1.txt" << true;
        // clang-format on
    }
    void writersReplaceLinks()
    {
        QFETCH(Writer, writer);
        QFETCH(QString, target);
        QFETCH(QString, link);
        QFETCH(bool, hard);
        Fixture fx;
        // The outside file lives in a separate temporary folder, so it is reachable only through
        // the link made below.
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.path() + "/outside.txt";
        {
            QFile f(outside);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[General]\nk=outside\n");
        }
        fx.write(target, "[General]\nk=old\n");
        // The existing name is removed first because neither ::link nor QFile::link will replace a
        // name that already exists.
        QFile::remove(fx.path(link));
        if (hard)
            QCOMPARE(::link(QFile::encodeName(outside).constData(), QFile::encodeName(fx.path(link)).constData()), 0);
        else
            QVERIFY(QFile::link(outside, fx.path(link)));

        writer(fx.path(target), "new");
        // An unchanged size for the outside file shows the writer replaced the link instead of
        // writing through it.
        QCOMPARE(QFileInfo(outside).size(), qint64(QByteArray("[General]\nk=outside\n").size()));
        QVERIFY(!QFileInfo(fx.path(target)).isSymLink());
        QVERIFY2(fx.read(target).contains("new"), fx.read(target).constData());
        // The scratch name must be gone afterwards; QFileInfo::exists is false for a dangling
        // symlink, so isSymLink is checked as well.
        QVERIFY(!QFileInfo::exists(fx.path("/temp1.txt")) && !QFileInfo(fx.path("/temp1.txt")).isSymLink());
    }

    void writerSaysWhyItFailedAndKeepsTheMode()
    {
        Fixture fx;
        QString why;
        // A missing parent folder makes the write fail, and why carries the system's "No such
        // file" text.
        QVERIFY(!bytefile::writeAtomic(fx.path("/missing/a.conf"), "x", &why));
        QVERIFY2(why.contains("No such file"), qPrintable(why));
        QDir().mkpath(fx.path("/conf/folder"));
        // A folder at the target name makes the write fail with a message naming the path, and the
        // folder is left in place.
        QVERIFY(!bytefile::writeAtomic(fx.path("/conf/folder"), "x", &why));
        QVERIFY2(why.contains(fx.path("/conf/folder")), qPrintable(why));
        QVERIFY(QFileInfo(fx.path("/conf/folder")).isDir());
        QCOMPARE(QDir(fx.path("/conf")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"folder"}); // no temporary file left behind

        fx.write("/conf/run.sh", "old");
        // Owner read, write and execute is a mode a plain new file would not get, so an unchanged
        // mode after the write shows it was copied over.
        QVERIFY(QFile::setPermissions(fx.path("/conf/run.sh"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QFileDevice::Permissions mode = QFile::permissions(fx.path("/conf/run.sh"));
        QVERIFY(bytefile::writeAtomic(fx.path("/conf/run.sh"), "new", &why));
        QCOMPARE(fx.read("/conf/run.sh"), QByteArray("new"));
        QCOMPARE(QFile::permissions(fx.path("/conf/run.sh")), mode);
    }

    void administratorSeam()
    {
        // The override forces the answer either way; std::nullopt clears it and restores the real
        // check, which matches an effective user id of 0.
        platform::setAdministratorOverride(false);
        QVERIFY(!platform::isAdministrator());
        platform::setAdministratorOverride(true);
        QVERIFY(platform::isAdministrator());
        platform::setAdministratorOverride(std::nullopt);
        QCOMPARE(platform::isAdministrator(), ::geteuid() == 0);
    }

    void versions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // clang-format off
        QTest::newRow("minor as number") << "4.10" << "4.3" << 1;
        // Missing parts count as zero, so "8.0" equals "8.0.0", and "" equals "0" below.
        QTest::newRow("trailing zero") << "8.0" << "8.0.0" << 0;
        // The first differing part decides: 4 < 5 outweighs the extra ".9".
        QTest::newRow("shorter newer") << "2.4.9" << "2.5" << -1;
        QTest::newRow("equal") << "7.4.33" << "7.4.33" << 0;
        QTest::newRow("empty") << "" << "0" << 0;
        // Here the 1 < 2 in the third part decides the order.
        QTest::newRow("suffix") << "5.7.1-beta" << "5.7.2" << -1;
        // clang-format on
    }
    void versions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const int c = compareVersions(a, b);
        // (c > 0) - (c < 0) reduces any return value to -1, 0 or 1, and the next check requires
        // swapping the arguments to flip that sign.
        QCOMPARE((c > 0) - (c < 0), order);
        QCOMPARE((compareVersions(b, a) > 0) - (compareVersions(b, a) < 0), -order);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI; the .moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSettingsJson)
#include "tst_settings_json.moc"
