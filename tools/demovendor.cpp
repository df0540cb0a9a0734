#include "tools/demovendor.h"

#include "stack/vendor/downloads.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/settings.h"
#include "devkit/tarbuilder.h"
#include "devkit/zipbuilder.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace demo {
namespace {

const char *const kLibrary = "mimetypes"; // the library the web server needs
const quint16 kSslPort = 18443;

// clang-format off
const QVector<Package> kPackages = {
        {"1", "apache", "apache", "Apache", "Demo web server (the test kit's fake server; holds port 18081).", "2.4.62", "2.4.58", "service", "webserver", "1", Kind::FakeService, "bin/httpd.exe", "httpd.conf", 18081, 0xC0392B},
        {"2", "mysql", "mysql", "MySQL", "Demo database server (the test kit's fake server; holds port 18306).", "8.0.36", "8.0.36", "service", "mysql", "1", Kind::FakeService, "bin/mysqld.exe", "mysql.conf", 18306, 0x2E86C1},
        {"3", "php82", "php82", "PHP 8.2", "Demo PHP runtime; it runs the packages' install scripts.", "8.2.15", "8.2.15", "app", "php", "1", Kind::Php, "php.exe", "", 0, 0x7D3C98},
        {"4", "php74", "php74", "PHP 7.4", "Demo PHP runtime.", "7.4.33", "7.4.33", "app", "php", "0", Kind::Php, "php.exe", "", 0, 0xA569BD},
        {"5", "apache", "apache26", "Apache 2.6", "A second demo web server (fake server; holds port 18082).", "2.6.1", "", "service", "webserver", "0", Kind::FakeService, "bin/httpd.exe", "httpd.conf", 18082, 0xD35400},
        {"6", "nginx", "nginx", "Nginx", "Web server serving a demo page on http://127.0.0.1:18090/ (this machine's nginx, else the fake server).", "1.22.1", "", "service", "webserver", "0", Kind::WebServer, "nginx.exe", "nginx.conf", kWebPort, 0x1E8449},
        {"7", "phpcli", "phpcli", "PHP CLI", "This machine's php-cli as a PHP package (else the fake server).", "1.0.0", "", "app", "php", "0", Kind::Php, "php.exe", "", 0, 0x4A235A},
        {"8", "mimetypes", "mimetypes", "MIME types", "The file types the web server names in its replies.", "1.0", "", "library", "libraries", "0", Kind::Library, "", "", 0, 0x7F8C8D},
};

// Capital letters 5 wide and 7 high, one byte a row, the leftmost pixel in bit 4.
const unsigned char kLetters[26][7] = {
        {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
        {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},
        {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
        {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
        {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},
        {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
        {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},
        {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
        {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
        {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
        {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},
        {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},
        {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},
};
// clang-format on

// Everything the demo web server needs lies under the install root, so it
// runs without root privileges: pid file, logs and temporary folders. It
// stays in the foreground, the child of the panel's start process.
const char kNginxConf[] = R"(# The demo web server: serves {$path}/nginx/html on http://127.0.0.1:18090/
user {$user};
daemon off;
worker_processes 1;
pid "{$path}/nginx/logs/nginx.pid";
error_log "{$path}/nginx/logs/error.log";

events {
    worker_connections 64;
}

http {
    include "{$path}/mimetypes/mime.types";
    default_type application/octet-stream;
    access_log "{$path}/nginx/logs/access.log";
    client_body_temp_path "{$path}/nginx/temp/body";
    proxy_temp_path "{$path}/nginx/temp/proxy";
    fastcgi_temp_path "{$path}/nginx/temp/fastcgi";
    uwsgi_temp_path "{$path}/nginx/temp/uwsgi";
    scgi_temp_path "{$path}/nginx/temp/scgi";

    server {
        listen 127.0.0.1:18090;
        root "{$path}/nginx/html";
        index index.html;
    }
}
)";

const char kIndexPage[] = R"(<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>Zelvo demo</title></head>
<body>
<h1>It works</h1>
<p>This page is nginx/html/index.html of the demo install root, served by the web server installed from the demo vendor.</p>
<p><a href="php.txt">php.txt</a> is written by the package's install script, run with the default PHP.</p>
</body>
</html>
)";

const char kInstallScript[] = R"(<?php
// Run by the panel after the install, with the default PHP.
file_put_contents(__DIR__ . '/../../nginx/html/php.txt', 'Installed with PHP ' . PHP_VERSION . "\n");
)";

const char kMimeTypes[] = R"(types {
    text/html html htm;
    text/plain txt;
    text/css css;
    application/javascript js;
    application/json json;
    image/png png;
    image/svg+xml svg;
}
)";

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return !executable ||
           f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

const QByteArray kCronScript = "<?php\n// The demo has no scheduled work.\n";

QString vendorAddress() { return QStringLiteral("http://127.0.0.1:%1").arg(kVendorPort); }

// What every demo root has: its folders, the settings pointing the vendor's
// hosts at loopback, the busy animation and the web root.
void layOutBase(const QString &sourceDir)
{
    QDir root(rootPath);
    root.mkpath("zelvo/data");
    root.mkpath("zelvo/json");
    for (const char *key : {"VendorApiUrl", "VendorMirrorUrl", "VendorImagesUrl", "VendorSiteUrl", "AutoInstallerUrl"})
        writeIniValue(QString::fromLatin1(key), vendorAddress());
    writeIniValue("Close", "true");
    root.mkpath("zelvo/images");
    QFile::copy(sourceDir + "/resources/root/zelvo/images/Spin.gif", rootPath + "/zelvo/images/Spin.gif");
    root.mkpath("www/cgi-bin");
}

const Package *find(const QString &softname)
{
    for (const Package &p : kPackages)
        if (p.softname == softname)
            return &p;
    return nullptr;
}

// The program file a package carries: the real one when the machine has it.
QString programSource(const Package &p, const Programs &programs)
{
    if (p.kind == Kind::WebServer && !programs.nginx.isEmpty())
        return programs.nginx;
    if (p.kind == Kind::Php && !programs.php.isEmpty())
        return programs.php;
    return programs.fake;
}

bool carriesFake(const Package &p, const Programs &programs) { return programSource(p, programs) == programs.fake; }

QString startCommand(const Package &p, const Programs &programs)
{
    const QString dir = installFolder(p);
    if (p.kind == Kind::WebServer && !carriesFake(p, programs))
        return dir + p.program + " -p " + dir + " -c conf/" + p.conf + " -e logs/error.log";
    return dir + p.program + " --pid " + dir + "logs/" + p.softname + ".pid --port " + QString::number(p.port);
}

} // namespace

Programs Programs::onThisMachine(const QString &fake)
{
    const auto locate = [](const QString &name) {
        QString found = QStandardPaths::findExecutable(name);
        if (found.isEmpty())
            found = QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/local/sbin"});
        // php is a chain of alternatives links; the copy must be the program itself.
        return found.isEmpty() ? QString() : QFileInfo(found).canonicalFilePath();
    };
    return Programs{fake, locate("nginx"), locate("php")};
}

const QVector<Package> &packages() { return kPackages; }

QString installFolder(const Package &p) { return p.softname + "/"; }

TarEntries files(const Package &p, const Programs &programs)
{
    const auto file = [](const QString &name, const QByteArray &data) {
        return TarEntry{name, data, TarEntry::File, {}, 0644};
    };
    const auto folder = [](const QString &name) { return TarEntry{name, {}, TarEntry::Folder, {}, 0755}; };
    TarEntries out;
    if (!p.program.isEmpty())
        out.append({p.program, readAll(programSource(p, programs)), TarEntry::File, {}, 0755});
    switch (p.kind) {
    case Kind::FakeService:
    case Kind::WebServer:
        out << folder("conf") << folder("logs") << file("logs/error.log", {});
        if (p.kind == Kind::WebServer)
            out << folder("temp") << file("html/index.html", kIndexPage);
        break;
    case Kind::Php:
        // The fake server stands in for PHP only to be run by scripts: it must end at once.
        if (carriesFake(p, programs))
            out << file(p.program + ".opts", "--exit\n");
        out << file("php.ini", "; demo php.ini\n") << folder("ext");
        break;
    case Kind::Library:
        out << file("mime.types", kMimeTypes);
        break;
    }
    return out;
}

QByteArray templateText(const Package &p)
{
    if (p.kind == Kind::WebServer)
        return kNginxConf;
    if (p.kind == Kind::FakeService)
        return "# demo configuration of " + p.fullname.toUtf8() + "\nRoot {$path}\nListen " +
               QByteArray::number(p.port) + "\n";
    return {};
}

QJsonObject description(const Package &p, const Programs &programs, const QString &version)
{
    qint64 space = 0;
    for (const TarEntry &f : files(p, programs))
        space += f.data.size();
    QJsonObject d{{"softname", p.softname}, {"version", version}, {"space", QString::number(space)}};
    const QString dir = installFolder(p);
    switch (p.kind) {
    case Kind::FakeService:
    case Kind::WebServer: {
        const QJsonObject start{{"windows", startCommand(p, programs)}, {"windows_admin", "get_zelstart"}};
        d["commands"] = start;
        d["restart_commands"] = start;
        d["stop_commands"] = QJsonObject{{"windows", "get_pid"}, {"windows_admin", "zelstart"}};
        d["process"] = QJsonArray{QFileInfo(p.program).fileName()};
        d["pid"] = "/" + dir + "logs/" + p.softname + ".pid";
        d["zelstart"] = "ZELVO_" + QString(p.fullname).remove(' ');
        // The menu offers the template: a saved template is what reaches the live file.
        const QString templ = dir + "zelvo/" + p.conf;
        d["conf_name"] = QJsonArray{p.fullname + " configuration"};
        d["conf"] = QJsonArray{templ};
        d["restore"] = QJsonObject{{"default", "/" + templ}, {"original", "/" + dir + "zelvo/original.conf"}};
        d["path_conf"] = "/" + dir + "conf/" + p.conf;
        d["dir_path"] = "/" + dir + "conf";
        d["dir_file"] = p.conf;
        d["config_paths"] = QJsonArray{"/" + dir + "conf/" + p.conf};
        QJsonArray logNames{"Error log"}, logs{dir + "logs/error.log"};
        if (p.kind == Kind::WebServer) {
            logNames.append("Access log");
            logs.append(dir + "logs/access.log");
            const Package *lib = find(kLibrary);
            const QJsonObject libs{{lib->softname, QJsonObject{{"aid", lib->aid}, {"fullname", lib->fullname}}}};
            d["requires"] = libs;
            d["upgrade_requires"] = libs;
            d["upgrade_excludes"] = QJsonArray{"logs/", "html/"};
        } else {
            d["upgrade_excludes"] = QJsonArray{"logs/"};
        }
        d["logs_name"] = logNames;
        d["logs"] = logs;
        break;
    }
    case Kind::Php:
        d["extension_path"] = "/" + dir + "ext";
        d["conf_name"] = QJsonArray{"php.ini"};
        d["conf"] = QJsonArray{dir + "php.ini"};
        d["conf_path"] = "/" + dir + "php.ini";
        d["dir"] = "/" + dir + "ext";
        d["upgrade_excludes"] = QJsonArray{"php.ini"};
        break;
    case Kind::Library:
        d["install_path"] = dir;
        break;
    }
    return d;
}

QJsonObject catalogue()
{
    QJsonObject cat;
    for (const Package &p : kPackages)
        cat[p.aid] = QJsonObject{{"aid", p.aid},           {"name", p.name},
                                 {"softname", p.softname}, {"fullname", p.fullname},
                                 {"version", p.offered},   {"type", p.type},
                                 {"group_type", p.group},  {"default", p.def},
                                 {"bren_php", "0"},        {"description", p.description}};
    return cat;
}

QByteArray packageZip(const Package &p, const Programs &programs)
{
    const QByteArray tar = tarGzBytes(files(p, programs));
    if (tar.isEmpty())
        return {};
    ZipEntries entries{{p.softname + ".tar.gz", tar},
                       {"info.json", QJsonDocument(description(p, programs, p.offered)).toJson()}};
    if (!p.conf.isEmpty()) {
        entries.append({p.conf, templateText(p)});
        entries.append({"original.conf", templateText(p)});
    }
    if (p.kind == Kind::WebServer)
        entries.append({"install.php", QByteArray(kInstallScript)});
    return zipBytes(entries);
}

QByteArray icon(const Package &p)
{
    const int size = 128, cell = 12;
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = QColor::fromRgb(p.colour);
        QLinearGradient fill(0, 0, 0, size);
        fill.setColorAt(0, colour.lighter(135));
        fill.setColorAt(1, colour);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(4, 4, size - 8, size - 8), 22, 22);
        const QChar initial = p.fullname.isEmpty() ? QChar() : p.fullname.at(0).toUpper();
        if (initial >= 'A' && initial <= 'Z') {
            const unsigned char *rows = kLetters[initial.unicode() - 'A'];
            const int left = (size - 5 * cell) / 2, top = (size - 7 * cell) / 2;
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 5; ++x)
                    if (rows[y] & (0x10 >> x))
                        painter.fillRect(left + x * cell, top + y * cell, cell, cell, Qt::white);
        }
    }
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    image.save(&png, "PNG");
    return png.data();
}

QString requestTarget(const QString &address)
{
    const QUrl url(address);
    return url.path(QUrl::FullyEncoded) + "?" + url.query(QUrl::FullyEncoded);
}

QMap<QString, QByteArray> routes(const Programs &programs)
{
    QMap<QString, QByteArray> r;
    // The catalogue request carries a query the vendor does not look at.
    r["/apps.php"] = QJsonDocument(catalogue()).toJson();
    r["/update-binary.php"] = "Your ZELVO is upto date.";
    // The first run asks where the auto-installer is and fetches it.
    r["/updates.php"] = QJsonDocument(QJsonObject{{"link", vendorAddress() + "/brenvalitor.zip"}}).toJson();
    r["/brenvalitor.zip"] = zipBytes({{"enduser/index.php", "<?php\necho 'Demo auto-installer';\n"},
                                      {"enduser/install.php", "<?php\n// The demo auto-installer needs no set-up.\n"},
                                      {"cron.php", kCronScript}});
    for (const Package &p : kPackages) {
        r[requestTarget(packageDownloadUrl(p.aid))] = packageZip(p, programs);
        r[requestTarget(downloads::packageInfoUrl(p.aid))] =
                zipBytes({{"info.json", QJsonDocument(description(p, programs, p.offered)).toJson()}});
        r["/zelvo/appimages/" + p.softname + ".png"] = icon(p);
    }
    return r;
}

bool prepareRoot(const Programs &programs, const QString &sourceDir)
{
    QDir root(rootPath);
    if (root.exists("zelvo/data/apps"))
        return false;
    layOutBase(sourceDir);

    // Installed as the package manager would leave them: the tar.gz's files
    // in the install folder, the description in the package folder and the
    // templates in the install folder's "zelvo". The live files follow from
    // the templates at the panel's start.
    QJsonObject reg;
    for (const Package &p : kPackages) {
        if (p.installed.isEmpty())
            continue;
        reg[p.aid] = QJsonObject{{"aid", p.aid},           {"name", p.softname}, {"fullname", p.fullname},
                                 {"version", p.installed}, {"type", p.type},     {"group_type", p.group},
                                 {"default", p.def}};
        root.mkpath("packages/" + p.softname); // the description's writer makes no folders
        json::writeObject(rootPath + "/packages/" + p.softname + "/info.json", description(p, programs, p.installed));
        const QString dir = rootPath + "/" + installFolder(p);
        for (const TarEntry &f : files(p, programs)) {
            if (f.kind == TarEntry::Folder)
                QDir().mkpath(dir + f.name);
            else
                writeFile(dir + f.name, f.data, f.mode & 0100);
        }
        if (!p.conf.isEmpty()) {
            writeFile(dir + "zelvo/" + p.conf, templateText(p));
            writeFile(dir + "zelvo/original.conf", templateText(p));
        }
    }
    json::writeObject(rootPath + "/zelvo/data/apps", reg);
    // The port check reads the SSL port too; with the file missing its empty
    // port would match every bind error and give a second box.
    writeFile(rootPath + "/apache/conf/extra/httpd-ssl.conf", "Listen " + QByteArray::number(kSslPort) + "\n");
    // The panel runs this with the default PHP now and then; with a real php
    // a missing script would print an error each time.
    writeFile(rootPath + "/zelvo/brenvalitor/cron.php", kCronScript);
    return true;
}

bool prepareFreshRoot(const QString &sourceDir)
{
    if (QDir(rootPath).exists("zelvo/zelvo.ini"))
        return false;
    layOutBase(sourceDir);
    // Shipped with a fresh installation: the first run and the one-time set-up are due.
    writeFile(rootPath + "/zelvo/data/run1.txt", QByteArray());
    writeFile(rootPath + "/zelvo/data/run.txt", QByteArray());
    return true;
}

} // namespace demo
