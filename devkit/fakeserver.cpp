// A stand-in for a package's server program. Copied under the names a test
// needs ("httpd.exe", "mysqld.exe", "php.exe"). Every run appends its
// arguments, one line, to <program>.args. Options (anywhere in the arguments):
//   --pid FILE    write the process id to FILE; removed again on SIGTERM
//   --pid-after MS  write it MS milliseconds after the start, as a server
//                 that prepares itself first does
//   --port N      hold TCP port N on 0.0.0.0; when taken, print
//                 "could not bind to address 0.0.0.0:N" to stderr and exit 1
//   --sleep MS    exit 0 after MS milliseconds instead of running until killed
//   --exit        exit 0 at once (after recording)
//   --fail TEXT   print TEXT and a line end to stderr and exit 1 at once, as
//                 a server that refuses its configuration does
//   --say TEXT    print TEXT and a line end to stderr first, then go on (a
//                 warning a server writes as it starts)
//   --worker      once running, fork one worker (the same program), which
//                 runs until a signal ends it, as a server's workers do
//   --worker-in DIR  the same, the worker working in DIR
//   --spawn PROG  once running, start PROG (no arguments) as a child, as a
//                 server starts its piped logger
//   --ignore-term  SIGTERM does nothing (a server that does not answer its
//                 polite stop)
//   --linger MS   on SIGTERM, remove the pid file first and end MS
//                 milliseconds later, as a server that shuts down does
//   --daemon      put itself in the background as a daemon does: fork, leave
//                 the session (setsid), fork again, the first two end with
//                 status 0 at once; the last one rewrites its process title
//                 to one string ("fake: master process ...") that names
//                 none of its arguments, and goes on as the server
//   --stop-takes MS  on SIGTERM, remove the pid file and end MS milliseconds
//                 later, as a database that flushes its buffers does (the
//                 same as --linger)
// Every SIGTERM it gets is recorded, one line "TERM", in <program>.signals,
// and its own end on a signal, "END": a test tells a server that was asked
// to stop and ended by itself from one killed.
// Options can also come from <program>.opts (one line, blank-separated,
// double-quoted stretches kept together), so a command line the panel builds
// by itself can still be steered by a test.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static QByteArray g_pidFile;
static QByteArray g_signalsFile;
static int g_lingerMs = 0;
static bool g_ignoreTerm = false;

// One line in <program>.signals; async-signal-safe.
static void note(const char *line, size_t length)
{
    if (g_signalsFile.isEmpty())
        return;
    const int fd = ::open(g_signalsFile.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!::write(fd, line, length);
        ::close(fd);
    }
}

static void onTerm(int sig)
{
    if (sig == SIGTERM)
        note("TERM\n", 5);
    if (sig == SIGTERM && g_ignoreTerm)
        return;
    if (!g_pidFile.isEmpty())
        ::unlink(g_pidFile.constData());
    if (g_lingerMs > 0) {
        const struct timespec linger = {g_lingerMs / 1000, long(g_lingerMs % 1000) * 1000000L};
        ::nanosleep(&linger, nullptr);
    }
    note("END\n", 4);
    _exit(0);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    QStringList args = app.arguments().mid(1);

    {
        QFile rec(self + ".args");
        if (rec.open(QIODevice::Append)) {
            rec.write(args.join(' ').toUtf8() + "\n");
        }
    }
    QFile opts(self + ".opts");
    if (opts.open(QIODevice::ReadOnly))
        args += QProcess::splitCommand(QString::fromUtf8(opts.readAll()).simplified());

    QString pidFile, failure, workerFolder, spawn, said;
    int port = 0, sleepMs = -1, pidAfterMs = 0;
    bool exitNow = false, worker = false, ignoreTerm = false, daemon = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--pid" && i + 1 < args.size())
            pidFile = args[++i];
        else if (args[i] == "--pid-after" && i + 1 < args.size())
            pidAfterMs = args[++i].toInt();
        else if (args[i] == "--port" && i + 1 < args.size())
            port = args[++i].toInt();
        else if (args[i] == "--sleep" && i + 1 < args.size())
            sleepMs = args[++i].toInt();
        else if (args[i] == "--exit")
            exitNow = true;
        else if (args[i] == "--fail" && i + 1 < args.size())
            failure = args[++i];
        else if (args[i] == "--say" && i + 1 < args.size())
            said = args[++i];
        else if (args[i] == "--worker")
            worker = true;
        else if (args[i] == "--worker-in" && i + 1 < args.size()) {
            worker = true;
            workerFolder = args[++i];
        } else if (args[i] == "--spawn" && i + 1 < args.size())
            spawn = args[++i];
        else if (args[i] == "--ignore-term")
            ignoreTerm = true;
        else if ((args[i] == "--linger" || args[i] == "--stop-takes") && i + 1 < args.size())
            g_lingerMs = args[++i].toInt();
        else if (args[i] == "--daemon")
            daemon = true;
    }
    g_signalsFile = QFile::encodeName(self + ".signals");
    g_ignoreTerm = ignoreTerm;
    if (daemon) {
        // The launcher and the first child end at once; the grandchild, in
        // a session of its own, is handed to the nearest reaper above.
        if (::fork() != 0)
            _exit(0);
        ::setsid();
        if (::fork() != 0)
            _exit(0);
        // Its title over its whole argument area, as such servers write it:
        // no argument of it names anything any more.
        char *begin = argv[0];
        char *end = argv[argc - 1] + std::strlen(argv[argc - 1]);
        std::memset(begin, 0, size_t(end - begin));
        std::strncpy(begin, "fake: master process", size_t(end - begin));
    }
    if (!said.isNull()) {
        std::fprintf(stderr, "%s\n", said.toLocal8Bit().constData());
        std::fflush(stderr);
    }
    if (exitNow)
        return 0;
    if (!failure.isNull()) {
        std::fprintf(stderr, "%s\n", failure.toLocal8Bit().constData());
        return 1;
    }

    QTcpServer server;
    if (port > 0 && !server.listen(QHostAddress::AnyIPv4, quint16(port))) {
        std::fprintf(stderr, "could not bind to address 0.0.0.0:%d\n", port);
        std::fflush(stderr);
        return 1;
    }
    const auto writePid = [pidFile] {
        QDir().mkpath(QFileInfo(pidFile).absolutePath());
        QFile f(pidFile);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QByteArray::number(qint64(::getpid())) + "\n");
        g_pidFile = QFile::encodeName(pidFile);
    };
    if (!pidFile.isEmpty() && pidAfterMs > 0)
        QTimer::singleShot(pidAfterMs, &app, writePid);
    else if (!pidFile.isEmpty())
        writePid();
    std::signal(SIGTERM, onTerm);
    std::signal(SIGINT, onTerm);
    if (worker && ::fork() == 0) {
        g_pidFile.clear(); // the master's
        g_signalsFile.clear(); // what the master got, alone
        if (!workerFolder.isEmpty() && ::chdir(QFile::encodeName(workerFolder).constData()) != 0)
            _exit(1);
        for (;;)
            ::pause();
    }
    if (!spawn.isEmpty() && ::fork() == 0) {
        const QByteArray program = QFile::encodeName(spawn);
        ::execl(program.constData(), program.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    if (sleepMs >= 0)
        QTimer::singleShot(sleepMs, &app, [] { QCoreApplication::exit(0); });
    return app.exec();
}
