// The demo beside the product: lays out an install root with a few apps whose
// servers are copies of the test kit's fake server program, and serves a
// small vendor on loopback (catalogue, update check).
//   zelvo_demo --root DIR --prepare     lay out DIR (kept when it exists)
//   zelvo_demo --root DIR --serve       serve the vendor until killed
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/settings.h"
#include "support/vendorserver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <cstdio>

#ifndef ZELVO_FAKESERVER
#define ZELVO_FAKESERVER ""
#endif
#ifndef ZELVO_SOURCE_DIR
#define ZELVO_SOURCE_DIR ""
#endif

namespace {
const quint16 kVendorPort = 18480;

struct DemoApp
{
    const char *aid, *name, *fullname, *version, *type, *group, *def, *exe, *conf;
    int port;
    const char *offered; // the version the catalogue offers
};

// The web server's template carries the name the port check reads
// ("/apache/zelvo/httpd.conf"), and the catalogue offers a newer build of it.
// clang-format off
const DemoApp kApps[] = {
        {"1", "apache", "Apache", "2.4.58", "service", "webserver", "1", "/apache/bin/httpd.exe", "httpd.conf", 18081, "2.4.62"},
        {"2", "mysql", "MySQL", "8.0.36", "service", "mysql", "1", "/mysql/bin/mysqld.exe", "mysql.conf", 18306, "8.0.36"},
        {"3", "php82", "PHP 8.2", "8.2.15", "app", "php", "1", "", "", 0, "8.2.15"},
        {"4", "php74", "PHP 7.4", "7.4.33", "app", "php", "0", "", "", 0, "7.4.33"},
};
// clang-format on
const quint16 kSslPort = 18443;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QJsonObject description(const DemoApp &a)
{
    QJsonObject info{{"softname", a.name}, {"version", a.version}};
    if (QByteArray(a.type) == "service") {
        const QString exe = QString::fromLatin1(a.exe).mid(1);
        const QString pid = "/" + QString::fromLatin1(a.name) + "/logs/" + a.name + ".pid";
        info["commands"] = QJsonObject{{"windows", exe + " --pid " + pid.mid(1) + " --port " + QString::number(a.port)},
                                       {"windows_admin", "get_zelstart"}};
        info["stop_commands"] = QJsonObject{{"windows", "get_pid"}, {"windows_admin", "zelstart"}};
        info["restart_commands"] = info["commands"];
        info["process"] = QJsonArray{QFileInfo(exe).fileName()};
        info["pid"] = pid;
        info["zelstart"] = "ZELVO_" + QString::fromLatin1(a.fullname);
        const QString conf = QString::fromLatin1(a.name) + "/conf/" + a.conf;
        info["conf_name"] = QJsonArray{QString::fromLatin1(a.fullname) + " configuration"};
        info["conf"] = QJsonArray{conf};
        info["logs_name"] = QJsonArray{"Error log"};
        info["logs"] = QJsonArray{QString::fromLatin1(a.name) + "/logs/error.log"};
        info["restore"] = QJsonObject{{"default", "/" + QString::fromLatin1(a.name) + "/zelvo/" + a.conf},
                                      {"original", "/" + QString::fromLatin1(a.name) + "/zelvo/original.conf"}};
        info["path_conf"] = "/" + conf;
        info["config_paths"] = QJsonArray{"/" + conf};
    } else {
        info["extension_path"] = "/" + QString::fromLatin1(a.name) + "/ext";
        info["conf_name"] = QJsonArray{"php.ini"};
        info["conf"] = QJsonArray{QString::fromLatin1(a.name) + "/php.ini"};
    }
    return info;
}

QJsonObject catalogue()
{
    QJsonObject cat;
    for (const DemoApp &a : kApps)
        cat[a.aid] = QJsonObject{{"aid", a.aid},          {"name", a.name},
                                 {"softname", a.name},    {"fullname", a.fullname},
                                 {"version", a.offered},  {"type", a.type},
                                 {"group_type", a.group}, {"default", a.def},
                                 {"bren_php", "0"},       {"description", QString("Demo ") + a.fullname}};
    // A second web server, so that the group has a version list.
    cat["5"] = QJsonObject{
            {"aid", "5"},         {"name", "apache"},  {"softname", "apache26"},    {"fullname", "Apache 2.6"},
            {"version", "2.6.1"}, {"type", "service"}, {"group_type", "webserver"}, {"default", "0"},
            {"bren_php", "0"}};
    return cat;
}

int prepare()
{
    QDir root(rootPath);
    if (root.exists("zelvo/data/apps")) {
        std::printf("%s\n", qPrintable(rootPath));
        return 0;
    }
    root.mkpath("zelvo/data");
    root.mkpath("zelvo/json");
    const QString vendor = QStringLiteral("http://127.0.0.1:%1").arg(kVendorPort);
    for (const char *key : {"VendorApiUrl", "VendorMirrorUrl", "VendorImagesUrl", "VendorSiteUrl", "AutoInstallerUrl"})
        writeIniValue(QString::fromLatin1(key), vendor);
    writeIniValue("Close", "true");

    QJsonObject reg;
    for (const DemoApp &a : kApps) {
        reg[a.aid] =
                QJsonObject{{"aid", a.aid},   {"name", a.name},        {"fullname", a.fullname}, {"version", a.version},
                            {"type", a.type}, {"group_type", a.group}, {"default", a.def}};
        root.mkpath("packages/" + QString::fromLatin1(a.name)); // the description's writer makes no folders
        json::writeObject(rootPath + "/packages/" + a.name + "/info.json", description(a));
        if (a.exe[0]) {
            const QString exe = rootPath + a.exe;
            QDir().mkpath(QFileInfo(exe).absolutePath());
            QFile::copy(QString::fromLocal8Bit(ZELVO_FAKESERVER), exe);
            QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
            const QByteArray conf = "# demo configuration of " + QByteArray(a.fullname) + "\nRoot {$path}\nListen " +
                                    QByteArray::number(a.port) + "\n";
            writeFile(rootPath + "/" + a.name + "/zelvo/" + a.conf, conf);
            writeFile(rootPath + "/" + a.name + "/zelvo/original.conf", conf);
            writeFile(rootPath + "/" + a.name + "/logs/error.log", "");
        } else {
            writeFile(rootPath + "/" + a.name + "/php.ini", "; demo php.ini\n");
        }
    }
    json::writeObject(rootPath + "/zelvo/data/apps", reg);
    // The port check reads the SSL port too; with the file missing its empty
    // port would match every bind error and give a second box.
    writeFile(rootPath + "/apache/conf/extra/httpd-ssl.conf", "Listen " + QByteArray::number(kSslPort) + "\n");
    root.mkpath("zelvo/images");
    QFile::copy(QString::fromLocal8Bit(ZELVO_SOURCE_DIR) + "/resources/root/zelvo/images/Spin.gif",
                rootPath + "/zelvo/images/Spin.gif");
    root.mkpath("www");
    std::printf("%s\n", qPrintable(rootPath));
    return 0;
}

int serve(QCoreApplication &app)
{
    VendorServer vendor(nullptr, kVendorPort);
    if (vendor.port() != kVendorPort) {
        std::fprintf(stderr, "port %d is taken\n", kVendorPort);
        return 1;
    }
    vendor.route("/apps.php", 200, QJsonDocument(catalogue()).toJson());
    vendor.route("/update-binary.php", 200, "Your ZELVO is upto date.");
    std::printf("demo vendor on %s\n", qPrintable(vendor.baseUrl()));
    std::fflush(stdout);
    return app.exec();
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int r = args.indexOf("--root");
    if (r < 0 || r + 1 >= args.size()) {
        std::fprintf(stderr, "usage: zelvo_demo --root DIR (--prepare | --serve)\n");
        return 2;
    }
    QDir().mkpath(args[r + 1]);
    setRootPath(QDir(args[r + 1]).absolutePath());
    if (args.contains("--prepare"))
        return prepare();
    if (args.contains("--serve"))
        return serve(app);
    return 2;
}
