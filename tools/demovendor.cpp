#include "tools/demovendor.h"

#include "stack/config/phpextensions.h"
#include "stack/config/relocation.h"
#include "stack/config/sharedobject.h"
#include "stack/net/downloads.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/settings.h"
#include "devkit/tarbuilder.h"
#include "devkit/zipbuilder.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace demo {
namespace {

const char *const kLibrary = "mimetypes"; // the library the web server needs
const quint16 kSslPort = 18443;

// clang-format off
const QVector<Package> kPackages = {
        {"1", "apache", "apache", "Apache", "This machine's Apache with PHP as a module, serving www/ on http://127.0.0.1:18081/ (the fake server where apache2 is missing).", "2.4.62", "2.4.58", "service", "webserver", "1", Kind::Apache, "bin/httpd.exe", "httpd.conf", kApachePort, 0xC0392B},
        {"2", "mysql", "mysql", "MySQL", "This machine's MariaDB on 127.0.0.1:18306, its data under the install root (the fake server where mariadb-server is missing).", "8.0.36", "8.0.36", "service", "mysql", "1", Kind::Database, "bin/mysqld.exe", "my.ini", kMysqlPort, 0x2E86C1},
        {"3", "php82", "php82", "PHP 8.2", "Demo PHP runtime (this machine's php-cli); it runs the packages' install scripts.", "8.2.15", "8.2.15", "app", "php", "1", Kind::Php, "php.exe", "", 0, 0x7D3C98},
        {"4", "php74", "php74", "PHP 7.4", "Demo PHP runtime.", "7.4.33", "7.4.33", "app", "php", "0", Kind::Php, "php.exe", "", 0, 0xA569BD},
        {"5", "apache", "apache26", "Apache 2.6", "A second demo web server (fake server; holds port 18082).", "2.6.1", "", "service", "webserver", "0", Kind::FakeService, "bin/httpd.exe", "httpd.conf", 18082, 0xD35400},
        {"6", "nginx", "nginx", "Nginx", "Web server serving a demo page on http://127.0.0.1:18090/ (this machine's nginx, else the fake server).", "1.22.1", "", "service", "webserver", "0", Kind::Nginx, "nginx.exe", "nginx.conf", kWebPort, 0x1E8449},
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

// The demo web server with PHP: Apache keeps its pid file, logs and runtime
// files under the install root and listens on loopback only, so it needs no
// root privileges. It stays in the foreground, the child of the panel's
// start process. @MODULES@ stands for the machine's module folder,
// @OPTIONAL@ for the modules PHP applications expect that the machine has,
// @PHPMODULE@ and @PHPFILE@ for PHP's module and its file, @PHPLOG@ for
// the module's name in the log's levels.
const char kApacheConf[] = R"(# The demo web server: this machine's Apache with PHP as a module, serving
# {$path}/www on http://127.0.0.1:18081/.
ServerRoot "{$path}/apache"
ServerName 127.0.0.1
Listen 127.0.0.1:18081
PidFile "{$path}/apache/logs/apache.pid"
DefaultRuntimeDir "{$path}/apache/logs"
ErrorLog "{$path}/apache/logs/error.log"
# PHP logs its notices and deprecations below "warn": the pages' whole
# report reaches this log, as the pages show it.
LogLevel warn @PHPLOG@:info
LogFormat "%h %l %u %t \"%r\" %>s %b" common
CustomLog "{$path}/apache/logs/access.log" common

LoadModule mpm_prefork_module "@MODULES@/mod_mpm_prefork.so"
LoadModule authz_core_module "@MODULES@/mod_authz_core.so"
LoadModule dir_module "@MODULES@/mod_dir.so"
LoadModule mime_module "@MODULES@/mod_mime.so"
@OPTIONAL@LoadModule @PHPMODULE@ "@MODULES@/@PHPFILE@"

# The pages' PHP reads the default PHP's php.ini, the one the panel manages,
# as its command line does (the start script turns off the scan of the
# system's configuration folders).
PHPINIDir "{$path}/{$php_dir}"

# Apache refuses to serve as root: started by root, its workers run as the
# owner of the install root, or as the system's web-server account when
# root owns it (the start script says which). Started by anyone else, it
# stays that user and these two lines change nothing.
User ${ZELVO_WEB_USER}
Group ${ZELVO_WEB_GROUP}

# The pool as Debian's mpm_prefork.conf sizes it.
StartServers 5
MinSpareServers 5
MaxSpareServers 10
MaxRequestWorkers 150

TypesConfig /etc/mime.types
DocumentRoot "{$path}/www"
<Directory />
    AllowOverride None
    Require all denied
</Directory>
# Applications bring their rules in .htaccess files (pretty links, access).
<Directory "{$path}/www">
    AllowOverride All
    Require all granted
</Directory>
# The auto-installer's pages, opened by the panel's Home and Admin.
Alias /zelvo-admin "{$path}/zelvo/brenvalitor/admin"
Alias /zelvo "{$path}/zelvo/brenvalitor/enduser"
<Directory "{$path}/zelvo/brenvalitor">
    Require all granted
</Directory>
# As a stock configuration has it: an application's access rules and
# password files (.htaccess, .htpasswd) are never served.
<FilesMatch "^\.ht">
    Require all denied
</FilesMatch>
DirectoryIndex index.php index.html
# PHP's files as Debian's PHP module configuration has them: .php, .phar and
# .phtml run; .phps (a page's source, shown highlighted) is refused, as is a
# file named by one of these extensions alone.
<FilesMatch ".+\.ph(?:ar|p|tml)$">
    SetHandler application/x-httpd-php
</FilesMatch>
<FilesMatch ".+\.phps$">
    SetHandler application/x-httpd-php-source
    Require all denied
</FilesMatch>
<FilesMatch "^\.ph(?:ar|p|ps|tml)$">
    Require all denied
</FilesMatch>
)";

// The modules of a developer's stack that PHP applications take for granted
// (rewrites, aliases, headers, environment, and the access rules of their
// protected folders: "Order", "Deny", "Satisfy", "Require ip" and "Require
// local"), loaded where the machine has them.
const char *const kApacheOptionalModules[][2] = {{"alias_module", "mod_alias.so"},
                                                 {"rewrite_module", "mod_rewrite.so"},
                                                 {"env_module", "mod_env.so"},
                                                 {"headers_module", "mod_headers.so"},
                                                 {"setenvif_module", "mod_setenvif.so"},
                                                 {"access_compat_module", "mod_access_compat.so"},
                                                 {"authz_host_module", "mod_authz_host.so"}};

// Apache's start: the machine's apache2 in this process's place. PHP's
// module reads only the php.ini the configuration names (no scan folder);
// the library preloaded into the server gives its workers, and so whatever
// a page starts, the environment as it was before this script changed it.
// Started by root, the workers serve as the owner of the install root, so
// that applications can write in www/; a root owned by root keeps the
// system's web-server account, since Apache refuses to serve as root. The
// pages' sessions folder is then given to the workers: no other user may
// list it (it holds the session ids), and the workers must, as the pages'
// own clean-up of old sessions does. @APACHE@ stands for the server program.
const char kApacheStart[] = R"sh(#!/bin/sh
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
ZELVO_WEB_USER=www-data
ZELVO_WEB_GROUP=www-data
owner_spec=www-data:www-data
if [ "$(id -u)" = 0 ]; then
    owner="$(stat -c %u "$root")"
    group="$(stat -c %g "$root")"
    if [ "$owner" != 0 ]; then
        ZELVO_WEB_USER="#$owner"
        # Root's group gives no rights to the workers: the owner's own group instead.
        [ "$group" = 0 ] && group="$(id -g "$owner" 2>/dev/null || echo www-data)"
        case "$group" in
        [0-9]*) ZELVO_WEB_GROUP="#$group" ;;
        *) ZELVO_WEB_GROUP="$group" ;;
        esac
        owner_spec="$owner:$group"
    fi
    # The folder the default PHP's php.ini names, as PHP itself reads it.
    php_dir="$(sed -n 's/^PHPINIDir "\(.*\)"$/\1/p' "$here/../conf/httpd.conf" | tail -n 1)"
    if [ -x "$php_dir/bin/php" ]; then
        sessions="$(PHP_INI_SCAN_DIR= "$php_dir/bin/php" -c "$php_dir/php.ini" -d display_startup_errors=0 \
            -d display_errors=0 -r 'echo ini_get("session.save_path");' 2>/dev/null)"
        sessions="$(realpath -m -- "${sessions##*;}" 2>/dev/null)"
        case "$sessions" in
        "$root"/*)
            { mkdir -p "$sessions" && chown "$owner_spec" "$sessions" && chmod 1733 "$sessions"; } ||
                echo "The sessions folder $sessions could not be given to the web server's workers ($owner_spec)" >&2
            ;;
        esac
    fi
fi
export ZELVO_WEB_USER ZELVO_WEB_GROUP
# LD_PRELOAD splits its list at blanks, which the root's path may hold: the
# library is named alone and found through LD_LIBRARY_PATH.
lib="$here/../lib"
if [ -f "$lib/zelvo-pages-env.so" ] && [ "${lib#*:}" = "$lib" ]; then
    [ -n "${PHP_INI_SCAN_DIR+set}" ] && export ZELVO_OUTER_PHP_INI_SCAN_DIR="$PHP_INI_SCAN_DIR"
    [ -n "${LD_PRELOAD+set}" ] && export ZELVO_OUTER_LD_PRELOAD="$LD_PRELOAD"
    [ -n "${LD_LIBRARY_PATH+set}" ] && export ZELVO_OUTER_LD_LIBRARY_PATH="$LD_LIBRARY_PATH"
    export LD_LIBRARY_PATH="$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    export LD_PRELOAD="zelvo-pages-env.so${LD_PRELOAD:+ $LD_PRELOAD}"
fi
PHP_INI_SCAN_DIR= exec "@APACHE@" "$@"
)sh";

// The machine's database client on the demo's server: it reads the [client]
// part of the demo's my.ini (socket, port, user) and of the password file
// my.ini includes. @CLIENT@ stands for it.
const char kMysqlClient[] = R"sh(#!/bin/sh
here="$(cd "$(dirname "$0")/.." && pwd)"
exec "@CLIENT@" --defaults-file="$here/my.ini" "$@"
)sh";

// The database's password file in the install folder, which my.ini
// includes: laid out without a password, its owner's alone. An update keeps
// it, as no template reaches it.
const char kMysqlPasswords[] = "password.ini";
const char kMysqlPasswordFile[] = R"(# The password of the database's root account, once it has one, for
# MySQL's stop command (mariadb-admin) and the client mysql/bin/mysql: put it
# on the password line below, without the "#". Only this file's owner may
# read it; the configuration (my.ini) includes it.
[client]
#password = ...
)";

// The demo database server: its data, pid file and logs under the install
// root, on loopback only; its socket too where the path fits (@SOCKET@).
// It runs as the user the panel runs as: its start names that user,
// whatever the environment says. Host names are resolved as Debian's
// MariaDB has it, so that an account @localhost signs in over 127.0.0.1
// as over the socket.
const char kMysqlConf[] = R"(# The demo database server: this machine's MariaDB on 127.0.0.1:18306, its
# data in {$path}/mysql/data (made on the first start).
# The root account's password, once it has one, for the stop command and
# the client (mysql/bin/mysql): in a file only its owner reads, which no
# template rewrites. It is read first, so the lines below win over it.
!include {$path}/mysql/@PASSWORDS@
[client]
port = 18306
socket = "@SOCKET@"
user = root
default-character-set = utf8mb4

[mysqld]
basedir = /usr
datadir = "{$path}/mysql/data"
port = 18306
bind-address = 127.0.0.1
socket = "@SOCKET@"
pid-file = "{$path}/mysql/logs/mysql.pid"
log-error = "{$path}/mysql/logs/error.log"
# Its temporary tables and files in a folder of its own, not the machine's
# shared /tmp, where other users' servers and cleaners work.
tmpdir = "{$path}/mysql/tmp"
innodb_buffer_pool_size = 32M
# As Debian's own MariaDB has them.
character-set-server = utf8mb4
collation-server = utf8mb4_general_ci
)";

// The database server's start: on the first start MariaDB's own set-up makes
// the data folder, with a root account without password as local stacks
// have it; the folder appears whole or not at all. Then the server takes
// this process's place, so the panel's start process is the server.
// The set-up splits its arguments, and what it reads from a defaults file,
// at blanks: it reads no defaults file (what it needs is on its command
// line) and reaches the folder through a link whose path has none, made
// for it and removed after it.
// @INSTALLDB@ stands for the set-up program.
const char kMysqlStart[] = R"sh(#!/bin/sh
here="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$here/logs"
mkdir -p -m 0700 "$here/tmp"
# A socket outside the install folder (where its path would be too long for
# one) lies in a short folder of the user's own, made where missing: only
# its owner lists and writes it, the servers' users pass through it to the
# socket. One that is not so (made by another user, say) is refused.
socket="$(sed -n 's/^socket *= *"\(.*\)"$/\1/p' "$here/my.ini" | tail -n 1)"
sockets="${socket%/*}"
if [ -n "$socket" ] && [ "$(cd "$sockets" 2>/dev/null && pwd -P)" != "$(cd "$here" && pwd -P)" ]; then
    if [ ! -d "$sockets" ] && ! { mkdir -p "${sockets%/*}" && mkdir -m 0711 "$sockets"; } 2>/dev/null; then
        echo "The socket's folder $sockets could not be made" >&2
        exit 1
    fi
    owner="$(stat -c %u "$sockets")"
    if [ -L "$sockets" ] || { [ "$owner" != "$(id -u)" ] && [ "$owner" != "$(stat -c %u "$here/..")" ]; } ||
        [ -n "$(find "$sockets" -maxdepth 0 -perm /022)" ]; then
        echo "The socket's folder $sockets is not this user's own (a link, another user's, or one that others may write in)" >&2
        exit 1
    fi
fi
if [ ! -d "$here/data" ]; then
    rm -rf "$here/data.new"
    link="$(mktemp -d /tmp/zelvo-mysql.XXXXXX)" || exit 1
    ln -s "$here" "$link/mysql" &&
        "@INSTALLDB@" --no-defaults --basedir=/usr --datadir="$link/mysql/data.new" --tmpdir="$link/mysql/tmp" \
            --user="$(id -un)" --auth-root-authentication-method=normal --skip-test-db >"$here/logs/install-db.log" 2>&1
    made=$?
    rm -rf "$link"
    if [ "$made" -ne 0 ]; then
        echo "The data folder could not be made: see $here/logs/install-db.log" >&2
        rm -rf "$here/data.new"
        exit 1
    fi
    # The time zone tables, which applications' CONVERT_TZ and time zone
    # names need. Without them the server still serves: the line says so.
    tzinfo="@TZINFO@"
    zones="$here/logs/time-zones.sql"
    if [ -z "$tzinfo" ] || ! "$tzinfo" /usr/share/zoneinfo >"$zones" 2>>"$here/logs/install-db.log" ||
        ! { echo "USE mysql;" && cat "$zones"; } |
        "$here/bin/mysqld.exe" --no-defaults --bootstrap --basedir=/usr --datadir="$here/data.new" \
            --tmpdir="$here/tmp" --user="$(id -un)" --log-warnings=0 >>"$here/logs/install-db.log" 2>&1; then
        echo "The time zone tables could not be loaded (see $here/logs/install-db.log): time zone names are unknown to the database" |
            tee -a "$here/logs/error.log" >&2
    fi
    rm -f "$zones"
    mv "$here/data.new" "$here/data" || exit 1
fi
exec "$here/bin/mysqld.exe" --defaults-file="$here/my.ini" --user="$(id -un)"
)sh";

// The machine's PHP reading only the php.ini it is given (the one beside
// this script unless the caller names one): the system's own configuration
// folders are not scanned, so php.ini's extension lines decide what it loads.
const char kPhpStart[] = R"sh(#!/bin/sh
here="$(dirname "$0")"
PHP_INI_SCAN_DIR= exec "$here/bin/php" -c "$here/php.ini" "$@"
)sh";

// The extensions a PHP package's php.ini switches on where the machine does
// not tell which its own web PHP loads: what PHP applications commonly need
// (database, text, images, archives, XML, OPcache). It carries every
// extension of the machine's PHP.
const QStringList kEnabledExtensions = {"ctype",     "curl",      "dom",       "exif",      "fileinfo",  "gd",
                                        "iconv",     "intl",      "mbstring",  "mysqli",    "mysqlnd",   "opcache",
                                        "pdo",       "phar",      "pdo_mysql", "simplexml", "tokenizer", "xml",
                                        "xmlreader", "xmlwriter", "zip"};

// The demo web server's start, the machine's nginx in its place. Started by
// root, its workers serve as the user the panel names (USER, as the
// placeholder {$user} has it, root where it is unset) in that user's own
// group (nginx would take a group of the user's name); started by another
// user they stay that user, and nginx is given no user directive, which it
// would warn about at every start.
const char kNginxStart[] = R"sh(#!/bin/sh
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "$(id -u)" -eq 0 ]; then
    user="${USER:-root}"
    group="$(id -gn -- "$user" 2>/dev/null)"
    exec "$here/nginx.exe" -g "user \"$user\"${group:+ \"$group\"};" "$@"
fi
exec "$here/nginx.exe" "$@"
)sh";

// Everything the demo web server needs lies under the install root, so it
// runs without root privileges: pid file, logs and temporary folders. It
// stays in the foreground, the child of the panel's start process.
const char kNginxConf[] = R"(# The demo web server: serves {$path}/nginx/html on http://127.0.0.1:18090/
# Started by root, its workers serve as the panel's user: its start
# (bin/start-nginx.sh) names that user.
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

const char kNginxPage[] = R"(<!DOCTYPE html>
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

// The root's first page, read by the web server's PHP module: plain text, one
// line with PHP's version and one with the database server's, asked live.
const char kRootIndex[] = R"(<?php
// The demo's first page: PHP's version, and the database server's from a live query.
header('Content-Type: text/plain; charset=utf-8');
echo 'php: ', PHP_VERSION, "\n";
if (!function_exists('mysqli_init')) {
    echo "database: PHP has no mysqli (Debian's php-mysql)\n";
    exit;
}
mysqli_report(MYSQLI_REPORT_OFF);
$db = mysqli_init();
// A server that accepts and never answers must not hold the page.
mysqli_options($db, MYSQLI_OPT_CONNECT_TIMEOUT, 3);
mysqli_options($db, MYSQLI_OPT_READ_TIMEOUT, 3);
if (!@mysqli_real_connect($db, '127.0.0.1', 'root', '', '', 18306)) {
    echo 'database: ', mysqli_connect_error(), "\n";
    exit;
}
$result = mysqli_query($db, 'SELECT VERSION()');
echo 'database: ', $result ? mysqli_fetch_row($result)[0] : mysqli_error($db), "\n";
)";

// The file's bytes, read once per run: the servers' programs are large and
// go into the archives and the root several times.
QByteArray programBytes(const QString &path)
{
    static QHash<QString, QByteArray> read;
    const auto known = read.constFind(path);
    if (known != read.constEnd())
        return *known;
    QFile f(path);
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    read.insert(path, bytes);
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

const QByteArray kCronScript = "<?php\n// The demo has no scheduled work.\n";

// The demo's auto-installer: the pages the panel's Home and Admin open
// (/zelvo and /zelvo-admin, aliases of the web server), its set-up script
// and its scheduled script, by their paths in the auto-installer's folder.
ZipEntries autoInstallerFiles()
{
    const auto page = [](const char *what) {
        return "<?php\n// " + QByteArray(what) +
               " of the demo's auto-installer.\n"
               "header('Content-Type: text/plain; charset=utf-8');\n"
               "echo \"ZELVO demo: " +
               what +
               ". The demo's auto-installer installs no applications; put yours in www/ "
               "(served at /).\\n\";\n";
    };
    return {{"enduser/index.php", page("the Home page")},
            {"admin/index.php", page("the Admin page")},
            {"enduser/install.php", "<?php\n// The demo auto-installer needs no set-up.\n"},
            {"cron.php", kCronScript}};
}

QString vendorAddress() { return QStringLiteral("http://127.0.0.1:%1").arg(kVendorPort); }

// What every demo root has: its folders, the settings pointing the vendor's
// hosts at loopback, with the process mode and no autostart, the busy
// animation and the web root with its first page.
void layOutBase(const QString &sourceDir)
{
    QDir root(rootPath);
    root.mkpath("zelvo/data");
    root.mkpath("zelvo/json");
    for (const char *key : {"VendorApiUrl", "VendorMirrorUrl", "VendorImagesUrl", "VendorSiteUrl", "AutoInstallerUrl"})
        writeIniValue(QString::fromLatin1(key), vendorAddress());
    writeIniValue("Close", "true");
    writeIniValue("ZEServices", "false");
    // Unset, these read as ticked: nothing of the demo starts by itself.
    writeIniValue("startup", "false");
    writeIniValue("Ftp", "false");
    for (const Package &p : kPackages)
        if (p.type == QLatin1String("service") && p.def == QLatin1String("1"))
            writeIniValue(p.fullname, "false");
    root.mkpath("zelvo/images");
    QFile::copy(sourceDir + "/resources/root/zelvo/images/Spin.gif", rootPath + "/zelvo/images/Spin.gif");
    root.mkpath("www/cgi-bin");
    writeFile(rootPath + "/www/index.php", kRootIndex);
}

const Package *packageNamed(const QString &softname)
{
    for (const Package &p : kPackages)
        if (p.softname == softname)
            return &p;
    return nullptr;
}

// The program under the name the panel starts, for a server of this machine:
// it becomes that server, so the process is the machine's apache2 or mariadbd.
QByteArray serverStart(const QString &program) { return "#!/bin/sh\nexec \"" + program.toUtf8() + "\" \"$@\"\n"; }

QString sourceOf(const Package &p, const Programs &programs)
{
    if (!carriesRealProgram(p, programs))
        return programs.fake;
    switch (p.kind) {
    case Kind::Apache:
        return programs.apache;
    case Kind::Database:
        return programs.mariadbd;
    case Kind::Nginx:
        return programs.nginx;
    case Kind::Php:
        return programs.php;
    default:
        return programs.fake;
    }
}

// A real PHP is the machine's program beside a script that starts it.
QString phpBinary() { return QStringLiteral("bin/php"); }
QString mysqlStartScript() { return QStringLiteral("bin/start-mysqld.sh"); }
QString nginxStartScript() { return QStringLiteral("bin/start-nginx.sh"); }

QString startCommand(const Package &p, const Programs &programs)
{
    const QString dir = installFolder(p);
    if (carriesRealProgram(p, programs)) {
        switch (p.kind) {
        case Kind::Apache:
            return dir + p.program + " -d " + p.softname + " -f conf/" + p.conf + " -DFOREGROUND";
        case Kind::Database:
            return dir + mysqlStartScript();
        case Kind::Nginx:
            return dir + nginxStartScript() + " -p " + dir + " -c conf/" + p.conf + " -e logs/error.log";
        default:
            break;
        }
    }
    return dir + p.program + " --pid " + dir + "logs/" + p.softname + ".pid --port " + QString::number(p.port);
}

// How the package's server stops: MariaDB shuts down by its own client, so
// that it ends cleanly; the others are ended by the pid in their pid file.
// The client reads my.ini alone (a --defaults-extra-file beside it would be
// passed over), and my.ini includes the password file.
QString stopCommand(const Package &p, const Programs &programs)
{
    if (p.kind == Kind::Database && carriesRealProgram(p, programs))
        return programs.admin + " --defaults-file=" + installFolder(p) + p.conf + " shutdown";
    return QStringLiteral("get_pid");
}

// php.ini with the directive key set to value: an active line of the key
// is replaced; else the line goes right after the last commented example of
// it, where php.ini documents it; else at the end.
QByteArray withSetting(QByteArray ini, const QByteArray &key, const QByteArray &value)
{
    const QString k = QRegularExpression::escape(QString::fromLatin1(key));
    const QByteArray line = key + " = " + value;
    const QString text = QString::fromLatin1(ini); // bytes as they are, one character each
    const QRegularExpressionMatch active =
            QRegularExpression("^[ \\t]*" + k + "[ \\t]*=[^\\n]*$", QRegularExpression::MultilineOption).match(text);
    if (active.hasMatch())
        return ini.replace(active.capturedStart(), active.capturedLength(), line);
    QRegularExpressionMatchIterator examples =
            QRegularExpression("^;[ \\t]*" + k + "[ \\t]*=[^\\n]*$", QRegularExpression::MultilineOption)
                    .globalMatch(text);
    int after = -1;
    while (examples.hasNext())
        after = examples.next().capturedEnd();
    if (after >= 0)
        return ini.insert(after, "\n" + line);
    if (!ini.isEmpty() && !ini.endsWith('\n'))
        ini += '\n';
    return ini + line + "\n";
}

QByteArray quoted(const QByteArray &path) { return '"' + path + '"'; }

// The longest path a Unix socket may have (sun_path, its closing zero aside).
const int kSocketPathMax = 107;

// Whether folder is a folder (not a link) of this user's alone: nobody else
// may write in it; with othersPass, others may pass through it to a socket.
bool ownFolder(const QByteArray &folder, bool othersPass)
{
    struct stat st = {};
    if (!folder.startsWith('/') || ::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return st.st_uid == ::geteuid() && !(st.st_mode & (S_IWGRP | S_IWOTH)) && (!othersPass || (st.st_mode & S_IXOTH));
}

// The short folder of this user's own that takes MariaDB's socket when the
// install folder's path is too long for one (the database's start makes it,
// listed and written by its owner only): in the user's runtime folder, or,
// without one, in /run for root and in the session's /run/user folder or
// the home for another user. Started by root, the web server's workers are
// another user, who must pass through the folders to the socket: root's own
// runtime folder, which they cannot pass, is passed by. "" when there is
// none.
QByteArray socketFolder()
{
    const bool root = ::geteuid() == 0;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (ownFolder(runtime, root))
        return runtime + "/zelvo";
    if (root)
        return ownFolder("/run", true) ? QByteArray("/run/zelvo") : QByteArray();
    const QByteArray session = "/run/user/" + QByteArray::number(::geteuid());
    if (ownFolder(session, false))
        return session + "/zelvo";
    const QByteArray home = qgetenv("HOME");
    return ownFolder(home, false) ? home + "/.cache/zelvo" : QByteArray();
}

// MariaDB's socket for the install root: in its install folder where the
// path fits a socket, else in the user's short folder under a name of the
// root's own, so that two long roots have a socket each.
QByteArray mysqlSocket()
{
    const QByteArray inRoot = "{$path}/mysql/mysql.sock";
    if (QFile::encodeName(rootPath + "/mysql/mysql.sock").size() <= kSocketPathMax)
        return inRoot;
    const QByteArray folder = socketFolder();
    if (folder.isEmpty())
        return inRoot; // MariaDB's start then says that the path is too long
    const QByteArray name = QCryptographicHash::hash(QFile::encodeName(rootPath), QCryptographicHash::Sha1).toHex();
    const QByteArray socket = folder + "/mysql-" + name.left(16) + ".sock";
    return socket.size() <= kSocketPathMax ? socket : inRoot;
}

QByteArray phpIni(const Package &p, const Programs &programs)
{
    if (!carriesRealProgram(p, programs))
        return "; demo php.ini\n";
    const QByteArray dir = "{$path}/" + p.softname.toUtf8();
    // The file PHP ships for development, every directive documented, with
    // the panel's lines applied.
    QByteArray ini = programBytes(programs.phpIniDevelopment);
    ini.prepend("; The demo PHP: this machine's PHP. This file is all it reads, for the\n"
                "; pages (Apache's PHP module, while this PHP is the default) as for the\n"
                "; command line (php.exe): the system's configuration folders are not\n"
                "; scanned, so the extension lines below decide what it loads. It is the\n"
                "; development php.ini PHP ships, with the demo's folders, sessions and\n"
                "; database set.\n");
    // Uploads and temporary files in a folder of the package that the web
    // server's workers can write; sessions in one that only they list,
    // cleaned up by the pages themselves (no system job looks after it); a
    // page's warnings and errors in the web server's error log (the one its
    // row opens), the command line's on its standard error; the database
    // server's socket for the host "localhost".
    const QVector<QPair<QByteArray, QByteArray>> settings = {{"extension_dir", quoted(dir + "/ext")},
                                                             {"upload_tmp_dir", quoted(dir + "/tmp")},
                                                             {"sys_temp_dir", quoted(dir + "/tmp")},
                                                             {"session.save_path", quoted(dir + "/sessions")},
                                                             {"session.gc_probability", "1"},
                                                             {"log_errors", "On"},
                                                             {"upload_max_filesize", "2M"},
                                                             {"post_max_size", "8M"},
                                                             {"mysqli.default_socket", quoted(mysqlSocket())},
                                                             {"pdo_mysql.default_socket", quoted(mysqlSocket())}};
    for (const auto &s : settings)
        ini = withSetting(ini, s.first, s.second);

    // Every library of the machine's PHP, on where the machine's web PHP
    // loads it, Zend extensions by their own key.
    QByteArray lines = "\n; The extensions of this PHP, switched on and off by the panel's extensions\n"
                       "; editor.\n";
    QStringList names;
    for (const QString &path : programs.phpExtensions) {
        const QString name = QFileInfo(path).fileName();
        const bool on = programs.phpWebExtensions.isEmpty()
                                ? kEnabledExtensions.contains(QFileInfo(path).completeBaseName())
                                : programs.phpWebExtensions.contains(name);
        lines += QByteArray(on ? "" : ";") + (programs.phpZendExtensions.contains(name) ? "zend_" : "") +
                 "extension=" + name.toUtf8() + "\n";
        names << name;
    }
    // Where php.ini lists the extensions, before the modules' settings.
    const int settingsPart = ini.indexOf("\n;;;;;;;;;;;;;;;;;;;\n; Module Settings ;");
    if (settingsPart >= 0)
        ini.insert(settingsPart, lines);
    else
        ini += lines;
    // Where no priorities said it, the order the libraries need.
    return programs.phpExtensions.isEmpty()
                   ? ini
                   : phpext::edit(ini, {}, {},
                                  phpext::libraryNeeds(QFileInfo(programs.phpExtensions.first()).absolutePath(), names),
                                  programs.phpZendExtensions);
}

// The libraries an ini file of a PHP configuration folder loads, with
// "extension=" or "zend_extension=", by file name.
const QRegularExpression kLibraryLine("^\\s*(zend_)?extension\\s*=\\s*\"?([^\"\\s;]+)",
                                      QRegularExpression::MultilineOption);

QString libraryFileName(const QString &value)
{
    QString name = QFileInfo(value).fileName();
    if (!name.endsWith(QLatin1String(".so")))
        name += QLatin1String(".so");
    return name;
}

// The libraries the ini files of a configuration folder load, in the order
// PHP reads them (by file name).
QStringList librariesLoadedBy(const QString &confD)
{
    QStringList out;
    for (const QFileInfo &file : QDir(confD).entryInfoList({"*.ini"}, QDir::Files, QDir::Name)) {
        QFile f(file.filePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QRegularExpressionMatchIterator it = kLibraryLine.globalMatch(QString::fromUtf8(f.readAll()));
        while (it.hasNext()) {
            const QString name = libraryFileName(it.next().captured(2));
            if (!out.contains(name))
                out << name;
        }
    }
    return out;
}

// The machine's PHP extensions (full paths) in the order its own
// configuration loads them: Debian gives each a priority in the PHP
// version's mods-available folder, and its scan folders load the lower
// first, then by name; a library without one has the default, 20. Zend
// extensions (OPcache, Xdebug) are among them; zend, when given, receives
// their file names.
QStringList machineExtensions(const QString &extensionDir, const QString &modsAvailable, QStringList *zend = nullptr)
{
    QHash<QString, int> priorities; // library file name -> priority
    const QRegularExpression priorityLine("^\\s*;\\s*priority\\s*=\\s*([0-9]+)", QRegularExpression::MultilineOption);
    for (const QFileInfo &file : QDir(modsAvailable).entryInfoList({"*.ini"}, QDir::Files)) {
        QFile f(file.filePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        const QRegularExpressionMatch library = kLibraryLine.match(text);
        const QRegularExpressionMatch priority = priorityLine.match(text);
        if (!library.hasMatch() || !priority.hasMatch())
            continue;
        priorities.insert(libraryFileName(library.captured(2)), priority.captured(1).toInt());
    }
    const QStringList names = QDir(extensionDir).entryList({"*.so"}, QDir::Files, QDir::Name);
    const QStringList zendNames = phpext::zendExtensions(extensionDir, names);
    QVector<QPair<int, QString>> found;
    for (const QString &name : names) {
        const QString path = extensionDir + "/" + name;
        if (zendNames.contains(name) || sharedobject::dynamicSymbols(path).defined.contains("get_module"))
            found.append({priorities.value(name, 20), path});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const QPair<int, QString> &a, const QPair<int, QString> &b) { return a.first < b.first; });
    QStringList out;
    for (const auto &f : found)
        out << f.second;
    if (zend)
        *zend = zendNames;
    return out;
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
    Programs p;
    p.fake = fake;
    p.nginx = locate("nginx");
    p.php = locate("php");
    if (!p.php.isEmpty()) {
        QProcess ask;
        ask.start(p.php,
                  {"-n", "-r", "echo PHP_MAJOR_VERSION, '.', PHP_MINOR_VERSION, \"\\n\", ini_get('extension_dir');"});
        const QStringList answer = ask.waitForFinished(10000)
                                           ? QString::fromLocal8Bit(ask.readAllStandardOutput()).split('\n')
                                           : QStringList();
        if (answer.size() == 2 && !answer.at(1).isEmpty()) {
            const QString etc = "/etc/php/" + answer.at(0);
            p.phpExtensions = machineExtensions(answer.at(1), etc + "/mods-available", &p.phpZendExtensions);
            // What the machine's own apache2 PHP loads, else its command line.
            for (const char *sapi : {"/apache2/conf.d", "/cli/conf.d"}) {
                if (QFileInfo(etc + sapi).isDir()) {
                    p.phpWebExtensions = librariesLoadedBy(etc + sapi);
                    break;
                }
            }
            const QString development = "/usr/lib/php/" + answer.at(0) + "/php.ini-development";
            if (QFileInfo(development).isFile())
                p.phpIniDevelopment = development;
        }
    }
    const QString modules = QStringLiteral("/usr/lib/apache2/modules");
    const QStringList php = QDir(modules).entryList({"libphp*.so"}, QDir::Files, QDir::Name);
    p.apache = locate("apache2");
    if (QFileInfo(modules + "/mod_mpm_prefork.so").isFile() && !php.isEmpty()) {
        p.apacheModules = modules;
        p.phpModule = php.last();
    }
    p.mariadbd = locate("mariadbd");
    p.installDb = locate("mariadb-install-db");
    p.admin = locate("mariadb-admin");
    p.tzinfoToSql = locate("mariadb-tzinfo-to-sql");
#ifdef ZELVO_PAGESENV
    if (QFileInfo(QString::fromLocal8Bit(ZELVO_PAGESENV)).isFile())
        p.pagesEnvironment = QString::fromLocal8Bit(ZELVO_PAGESENV);
#endif
    p.client = locate("mariadb");
    if (p.client.isEmpty())
        p.client = locate("mysql");
    return p;
}

QStringList Programs::fallbacks() const
{
    QStringList lines;
    if (!hasApache())
        lines << "Apache carries the fake server: apache2 or libapache2-mod-php is missing";
    if (!hasMariadb())
        lines << "MySQL carries the fake server: mariadb-server is missing";
    if (nginx.isEmpty())
        lines << "Nginx carries the fake server: nginx-light is missing";
    if (php.isEmpty())
        lines << "The PHP packages carry the fake server: php-cli is missing";
    return lines;
}

const QVector<Package> &packages() { return kPackages; }

bool carriesRealProgram(const Package &p, const Programs &programs)
{
    switch (p.kind) {
    case Kind::Apache:
        return programs.hasApache();
    case Kind::Database:
        return programs.hasMariadb();
    case Kind::Nginx:
        return !programs.nginx.isEmpty();
    case Kind::Php:
        return !programs.php.isEmpty();
    case Kind::FakeService:
    case Kind::Library:
        break;
    }
    return false;
}

QString installFolder(const Package &p) { return p.softname + "/"; }

TarEntries files(const Package &p, const Programs &programs)
{
    const auto file = [](const QString &name, const QByteArray &data, int mode = 0644) {
        return TarEntry{name, data, TarEntry::File, {}, mode};
    };
    const auto folder = [](const QString &name) { return TarEntry{name, {}, TarEntry::Folder, {}, 0755}; };
    const bool real = carriesRealProgram(p, programs);
    TarEntries out;
    switch (p.kind) {
    case Kind::FakeService:
    case Kind::Apache:
    case Kind::Database:
    case Kind::Nginx:
        if (real && p.kind == Kind::Apache) {
            out << file(p.program, QByteArray(kApacheStart).replace("@APACHE@", programs.apache.toUtf8()), 0755);
            if (!programs.pagesEnvironment.isEmpty())
                out << file("lib/zelvo-pages-env.so", programBytes(programs.pagesEnvironment), 0755);
        } else if (real && p.kind == Kind::Database)
            out << file(p.program, serverStart(sourceOf(p, programs)), 0755);
        else
            out << file(p.program, programBytes(sourceOf(p, programs)), 0755);
        if (p.kind != Kind::Database)
            out << folder("conf");
        out << folder("logs") << file("logs/error.log", {});
        // The port check reads the SSL port too; with the file missing its
        // empty port would match every bind error and give a second box.
        if (p.kind == Kind::Apache)
            out << file("conf/extra/httpd-ssl.conf",
                        "# Not included: the demo serves no TLS.\nListen " + QByteArray::number(kSslPort) + "\n");
        if (p.kind == Kind::Database && real)
            out << file(mysqlStartScript(),
                        QByteArray(kMysqlStart)
                                .replace("@INSTALLDB@", programs.installDb.toUtf8())
                                .replace("@TZINFO@", programs.tzinfoToSql.toUtf8()),
                        0755);
        if (p.kind == Kind::Database && real)
            out << file(kMysqlPasswords, kMysqlPasswordFile, 0600) << TarEntry{"tmp", {}, TarEntry::Folder, {}, 0700};
        if (p.kind == Kind::Database && real && !programs.client.isEmpty())
            out << file("bin/mysql", QByteArray(kMysqlClient).replace("@CLIENT@", programs.client.toUtf8()), 0755);
        if (p.kind == Kind::Nginx && real)
            out << file(nginxStartScript(), kNginxStart, 0755);
        if (p.kind == Kind::Nginx)
            out << folder("temp") << file("html/index.html", kNginxPage);
        break;
    case Kind::Php:
        if (real) {
            out << file(p.program, kPhpStart, 0755) << file(phpBinary(), programBytes(programs.php), 0755);
        } else {
            // The fake server stands in for PHP only to be run by scripts: it must end at once.
            out << file(p.program, programBytes(programs.fake), 0755) << file(p.program + ".opts", "--exit\n");
        }
        out << file("php.ini", phpIni(p, programs)) << folder("ext");
        // Whoever the web server's workers are, they write their uploads here.
        out << TarEntry{"tmp", {}, TarEntry::Folder, {}, 01777};
        // The sessions: anyone may write here, only its owner may list it (it
        // holds the session ids), as Debian keeps them. Started by root, the
        // web server gives it to its workers, whose clean-up lists it.
        out << TarEntry{"sessions", {}, TarEntry::Folder, {}, 01733};
        if (real)
            for (const QString &lib : programs.phpExtensions)
                out << file("ext/" + QFileInfo(lib).fileName(), programBytes(lib), 0755);
        break;
    case Kind::Library:
        out << file("mime.types", kMimeTypes);
        break;
    }
    return out;
}

QByteArray templateText(const Package &p, const Programs &programs)
{
    if (p.conf.isEmpty())
        return {};
    if (carriesRealProgram(p, programs)) {
        switch (p.kind) {
        case Kind::Apache: {
            // PHP's module by the name its log lines carry ("[php:warn]").
            const QByteArray module = programs.phpModule.startsWith("libphp7") ? "php7" : "php";
            QByteArray optional;
            for (const auto &m : kApacheOptionalModules)
                if (QFileInfo(programs.apacheModules + "/" + m[1]).isFile())
                    optional += "LoadModule " + QByteArray(m[0]) + " \"@MODULES@/" + m[1] + "\"\n";
            return QByteArray(kApacheConf)
                    .replace("@OPTIONAL@", optional)
                    .replace("@MODULES@", programs.apacheModules.toUtf8())
                    .replace("@PHPMODULE@", module + "_module")
                    .replace("@PHPLOG@", module)
                    .replace("@PHPFILE@", programs.phpModule.toUtf8());
        }
        case Kind::Database:
            return QByteArray(kMysqlConf).replace("@SOCKET@", mysqlSocket()).replace("@PASSWORDS@", kMysqlPasswords);
        case Kind::Nginx:
            return kNginxConf;
        default:
            break;
        }
    }
    return "# demo configuration of " + p.fullname.toUtf8() + "\nRoot {$path}\nListen " + QByteArray::number(p.port) +
           "\n";
}

QByteArray indexPage() { return kRootIndex; }

QJsonObject description(const Package &p, const Programs &programs, const QString &version)
{
    qint64 space = 0;
    for (const TarEntry &f : files(p, programs))
        space += f.data.size();
    QJsonObject d{{"softname", p.softname}, {"version", version}, {"space", QString::number(space)}};
    const QString dir = installFolder(p);
    switch (p.kind) {
    case Kind::FakeService:
    case Kind::Apache:
    case Kind::Database:
    case Kind::Nginx: {
        const QJsonObject start{{"windows", startCommand(p, programs)}, {"windows_admin", "get_zelstart"}};
        d["commands"] = start;
        d["restart_commands"] = start;
        d["stop_commands"] = QJsonObject{{"windows", stopCommand(p, programs)}, {"windows_admin", "zelstart"}};
        d["process"] = QJsonArray{QFileInfo(p.program).fileName()};
        // Apache and MariaDB run as the machine's own programs, under their own names.
        if (carriesRealProgram(p, programs) && (p.kind == Kind::Apache || p.kind == Kind::Database))
            d["process"] = QJsonArray{QFileInfo(sourceOf(p, programs)).fileName()};
        d["pid"] = "/" + dir + "logs/" + p.softname + ".pid";
        d["zelstart"] = "ZELVO_" + QString(p.fullname).remove(' ');
        // The menu offers the template: a saved template is what reaches the live file.
        const QString templ = dir + "zelvo/" + p.conf;
        d["conf_name"] = QJsonArray{p.fullname + " configuration"};
        d["conf"] = QJsonArray{templ};
        d["restore"] = QJsonObject{{"default", "/" + templ}, {"original", "/" + dir + "zelvo/original.conf"}};
        // MariaDB reads its file from the install folder, the others from conf/.
        const QString live = p.kind == Kind::Database ? dir.chopped(1) : dir + "conf";
        d["path_conf"] = "/" + live + "/" + p.conf;
        d["dir_path"] = "/" + live;
        d["dir_file"] = p.conf;
        d["config_paths"] = QJsonArray{"/" + live + "/" + p.conf};
        // Named by their server: the tray's menu lists every server's logs together.
        QJsonArray logNames{p.fullname + " error log"}, logs{dir + "logs/error.log"};
        if (p.kind == Kind::Nginx) {
            logNames.append(p.fullname + " access log");
            logs.append(dir + "logs/access.log");
            const Package *lib = packageNamed(kLibrary);
            const QJsonObject libs{{lib->softname, QJsonObject{{"aid", lib->aid}, {"fullname", lib->fullname}}}};
            d["requires"] = libs;
            d["upgrade_requires"] = libs;
            d["upgrade_excludes"] = QJsonArray{"logs/", "html/"};
        } else if (p.kind == Kind::Database) {
            d["upgrade_excludes"] = QJsonArray{"logs/", "data/", kMysqlPasswords};
        } else {
            if (p.kind == Kind::Apache) {
                logNames.append(p.fullname + " access log");
                logs.append(dir + "logs/access.log");
            }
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
        // Both keys, "extension=" and "zend_extension=": a disabled line is
        // one with its ";" right before the key, not php.ini's examples in
        // its comments ("; extension=/path/to/extension/mysqli.so").
        d["check_extension"] = "extension=";
        d["uncheck_extension"] = ";[a-z]*xtension=";
        // Its extension folder is named in it by the install root.
        d["config_paths"] = QJsonArray{"/" + dir + "php.ini"};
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
        entries.append({p.conf, templateText(p, programs)});
        entries.append({"original.conf", templateText(p, programs)});
    }
    if (p.kind == Kind::Nginx)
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
    r["/brenvalitor.zip"] = zipBytes(autoInstallerFiles());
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
    // the templates at the panel's start; the other files with placeholders
    // are filled here, as the install fills them.
    QJsonObject reg;
    for (const Package &p : kPackages) {
        if (!p.installed.isEmpty())
            reg[p.aid] = QJsonObject{{"aid", p.aid},           {"name", p.softname}, {"fullname", p.fullname},
                                     {"version", p.installed}, {"type", p.type},     {"group_type", p.group},
                                     {"default", p.def}};
    }
    json::writeObject(rootPath + "/zelvo/data/apps", reg);
    for (const Package &p : kPackages) {
        if (p.installed.isEmpty())
            continue;
        root.mkpath("packages/" + p.softname); // the description's writer makes no folders
        const QJsonObject info = description(p, programs, p.installed);
        json::writeObject(rootPath + "/packages/" + p.softname + "/info.json", info);
        const QString dir = rootPath + "/" + installFolder(p);
        for (const TarEntry &f : files(p, programs)) {
            if (f.kind == TarEntry::Folder) {
                // With its mode: the sticky bit of a shared folder too.
                if (QDir().mkpath(dir + f.name))
                    ::chmod(QFile::encodeName(dir + f.name).constData(), mode_t(f.mode));
            } else if (writeFile(dir + f.name, f.data))
                ::chmod(QFile::encodeName(dir + f.name).constData(), mode_t(f.mode)); // as the install leaves it
        }
        if (!p.conf.isEmpty()) {
            writeFile(dir + "zelvo/" + p.conf, templateText(p, programs));
            writeFile(dir + "zelvo/original.conf", templateText(p, programs));
        } else {
            config::changeConfPath(p.softname);
        }
    }
    // Where the first run puts the auto-installer. The panel runs its cron
    // script with the default PHP now and then; with a real php a missing
    // script would print an error each time.
    for (const auto &f : autoInstallerFiles())
        writeFile(rootPath + "/zelvo/brenvalitor/" + f.first, f.second);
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
