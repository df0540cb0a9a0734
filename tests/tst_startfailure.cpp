// Why a server did not start: the line chosen from what this machine's
// Apache, MariaDB and Nginx really print when they fail (copied from the
// demo's servers made to fail), and the error log a server's own
// configuration names, which is read when its output says no error.
#include "stack/control/serverconfig.h"
#include "stack/control/startfailure.h"
#include "support/fixture.h"

#include <QtTest>

namespace {

// What the servers printed, with the demo root they ran in written /srv/demo.
const char kMariadbWarning[] =
        "2026-12-16 10:46:29 0 [Warning] Could not increase number of max_open_files to more than 20000 (request: "
        "32190)\n";

// Printed at every start on a machine without a network card (a container,
// a network namespace), before the error log is opened.
const char kMariadbNoNetwork[] = "2026-12-16 21:11:24 0 [Warning] failed to retrieve the MAC address\n"
                                 "2026-12-16 21:11:24 0 [Warning] Could not increase number of max_open_files to "
                                 "more than 20000 (request: 32190)\n";

// The note Apache prints when it cannot name its host. The rows below expect reason() to pass over
// it, whether it stands alone or comes before the line that gives the cause.
const char kApacheNameNote[] = "AH00558: apache2: Could not reliably determine the server's fully qualified domain "
                               "name, using 127.0.0.1. Set the 'ServerName' directive globally to suppress this "
                               "message\n";

// Notes, then three ERROR lines. The expected reason is the first ERROR line with its stamp and
// level cut off. Neither the question that follows it nor the closing "Aborting" is taken.
const char kMariadbPortLog[] =
        R"(2026-12-16 10:46:29 0 [Note] Starting MariaDB 10.11.19-MariaDB-0+deb12u1 source revision 5843d8475120241667a7ce0f8a1abb6c9b43a273 server_uid jO2TBEpBcq8Ybah9XQoD5ngeR1s= as process 4123
2026-12-16 10:46:29 0 [Note] InnoDB: Compressed tables use zlib 1.2.13
2026-12-16 10:46:29 0 [Note] InnoDB: Loading buffer pool(s) from /srv/demo/mysql/data/ib_buffer_pool
2026-12-16 10:46:29 0 [Note] Plugin 'FEEDBACK' is disabled.
2026-12-16 10:46:29 0 [ERROR] Can't start server: Bind on TCP/IP port. Got error: 98: Address already in use
2026-12-16 10:46:29 0 [ERROR] Do you already have another server running on port: 18306 ?
2026-12-16 10:46:29 0 [ERROR] Aborting
)";

// The first ERROR line here is about plugins, yet the row that uses this log expects the later
// "Fatal error" line. So reason() does not simply take the first error when a fatal one follows.
const char kMariadbNoTablesLog[] = R"(2026-12-16 10:46:31 0 [Note] InnoDB: Completed initialization of buffer pool
2026-12-16 10:46:31 0 [Note] Plugin 'FEEDBACK' is disabled.
2026-12-16 10:46:31 0 [ERROR] Could not open mysql.plugin table: "Table 'mysql.plugin' doesn't exist". Some plugins may be not loaded
2026-12-16 10:46:31 0 [Warning] Can't open and lock privilege tables: Table 'mysql.servers' doesn't exist
2026-12-16 10:46:31 0 [ERROR] Fatal error: Can't open and lock privilege tables: Table 'mysql.db' doesn't exist
2026-12-16 10:46:31 0 [ERROR] Aborting
)";

// MariaDB rings the bell before the line that says it.
const char kMariadbNoDataDir[] = "2026-12-16 10:46:31 0 [Warning] Could not increase number of max_open_files to more "
                                 "than 20000 (request: 32190)\n"
                                 "2026-12-16 10:46:31 0 [Warning] Can't create test file '/srv/demo/nothere/vm.lower-"
                                 "test' (Errcode: 2 \"No such file or directory\")\n"
                                 "\a/usr/sbin/mariadbd: Can't change dir to '/srv/demo/nothere/' (Errcode: 2 \"No such "
                                 "file or directory\")\n"
                                 "2026-12-16 10:46:31 0 [ERROR] Aborting\n";

// The option error is the only ERROR before "Aborting", so it is the expected reason. The binary's
// path in front of it is kept as printed.
const char kMariadbUnknownOptionLog[] = R"(2026-12-16 10:46:31 0 [Note] InnoDB: 128 rollback segments are active.
2026-12-16 10:46:31 0 [Note] Plugin 'FEEDBACK' is disabled.
2026-12-16 10:46:32 0 [ERROR] /usr/sbin/mariadbd: unknown variable 'bogus_option=1'
2026-12-16 10:46:32 0 [ERROR] Aborting
)";

// A heading that ends in a colon, then the line that explains it. The expected reason joins the
// two with one space and drops both newlines.
const char kApacheUnknownDirective[] = R"(AH00526: Syntax error on line 43 of apache/conf/httpd.conf:
Invalid command 'BogusDirective', perhaps misspelled or defined by a module not included in the server configuration
)";

// Two core:error lines. The expected reason is the first one, with the bracketed time, the module
// and level, and the pid and tid cut off, and the errno text kept.
const char kApachePidLog[] =
        R"([Wed Dec 16 10:45:52.636230 2026] [core:error] [pid 3987:tid 3987] (2)No such file or directory: AH00099: could not create /srv/demo/nodir/apache.pid.hF3mxe
[Wed Dec 16 10:45:52.636469 2026] [core:error] [pid 3987:tid 3987] AH00100: apache2: could not log pid to file /srv/demo/nodir/apache.pid
)";

// A day of a running server before the start that failed.
const char kApacheNoticeLog[] =
        R"([Wed Dec 16 10:44:51.766741 2026] [mpm_prefork:notice] [pid 2552:tid 2552] AH00163: Apache/2.4.72 (Debian) configured -- resuming normal operations
[Wed Dec 16 10:45:00.186430 2026] [mpm_prefork:notice] [pid 2552:tid 2552] AH00169: caught SIGTERM, shutting down
)";

} // namespace

// Checks startfailure::reason on recorded outputs and on every stamp layout at several hours,
// serverconfig::errorLog on Apache and MariaDB files, and the log mark that limits what a start
// added.
class TestStartFailure : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives what the server printed, what its error log got, and the reason expected from
    // the two together.
    void reasonFromRealOutputs_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("log"); // what the error log got during the start
        // The expected reason, as one line with no stamp, level or newline. It is empty where no
        // line counts as a cause.
        QTest::addColumn<QString>("reason");
        // Passed where the output or the log holds nothing at all.
        const QByteArray none;
        // clang-format off
        QTest::newRow("apache, unknown directive: heading and its line") << QByteArray(kApacheUnknownDirective) << none
                << "AH00526: Syntax error on line 43 of apache/conf/httpd.conf: Invalid command 'BogusDirective', perhaps misspelled or defined by a module not included in the server configuration";
        // The heading takes the next line after a single space, without that line's newline, as
        // with the unknown directive above.
        QTest::newRow("apache, directive without its argument")
                << QByteArray("AH00526: Syntax error on line 43 of apache/conf/httpd.conf:\nDocumentRoot takes one argument, Root directory of the document tree\n") << none
                << "AH00526: Syntax error on line 43 of apache/conf/httpd.conf: DocumentRoot takes one argument, Root directory of the document tree";
        // Already a whole sentence on one line, so it is returned alone, without its newline,
        // though it holds colons in the middle.
        QTest::newRow("apache, section not closed")
                << QByteArray("apache2: Syntax error on line 43 of apache/conf/httpd.conf: apache/conf/httpd.conf:43: <Directory> was not closed.\n") << none
                << "apache2: Syntax error on line 43 of apache/conf/httpd.conf: apache/conf/httpd.conf:43: <Directory> was not closed.";
        // The first of the two lines is the reason. The AH00014 summary that comes after it is not
        // taken.
        QTest::newRow("apache, log folder missing")
                << QByteArray("(2)No such file or directory: AH02291: Cannot access directory '/srv/demo/nodir/' for main error log\nAH00014: Configuration check failed\n") << none
                << "(2)No such file or directory: AH02291: Cannot access directory '/srv/demo/nodir/' for main error log";
        // The AH00558 note is skipped. Of the three lines after it, the first, the bind failure,
        // is the reason; the shutdown line and AH00015 are not.
        QTest::newRow("apache, port taken, after a notice about its name")
                << QByteArray("AH00558: apache2: Could not reliably determine the server's fully qualified domain name, using 127.0.0.1. Set the 'ServerName' directive globally to suppress this message\n"
                              "(98)Address already in use: AH00072: make_sock: could not bind to address 127.0.0.1:18081\nno listening sockets available, shutting down\nAH00015: Unable to open logs\n") << none
                << "(98)Address already in use: AH00072: make_sock: could not bind to address 127.0.0.1:18081";
        // The output is empty, so the reason comes from the log, stripped to the text after its
        // bracketed prefixes.
        QTest::newRow("apache, pid folder missing: only the log says") << none << QByteArray(kApachePidLog)
                << "(2)No such file or directory: AH00099: could not create /srv/demo/nodir/apache.pid.hF3mxe";
        // With an error in both the output and the log, the output's error is chosen.
        QTest::newRow("apache, the output's error before the log's") << QByteArray(kApacheUnknownDirective) << QByteArray(kApachePidLog)
                << "AH00526: Syntax error on line 43 of apache/conf/httpd.conf: Invalid command 'BogusDirective', perhaps misspelled or defined by a module not included in the server configuration";
        // The log's notice lines are not taken, so the output's own line stays the reason.
        QTest::newRow("apache, a log of notices is no reason")
                << QByteArray("AH00015: Unable to open logs\n") << QByteArray(kApacheNoticeLog) << "AH00015: Unable to open logs";
        // A MariaDB Warning in the output is not a reason, so the log's first ERROR line is used,
        // without its stamp and level.
        QTest::newRow("mariadb, port taken: a warning printed, the error logged") << QByteArray(kMariadbWarning) << QByteArray(kMariadbPortLog)
                << "Can't start server: Bind on TCP/IP port. Got error: 98: Address already in use";
        // The "Fatal error" line wins over the earlier plugin ERROR line.
        QTest::newRow("mariadb, data folder without tables: the fatal error") << QByteArray(kMariadbWarning) << QByteArray(kMariadbNoTablesLog)
                << "Fatal error: Can't open and lock privilege tables: Table 'mysql.db' doesn't exist";
        // The warning is skipped, and the log's option error is taken with its path in front.
        QTest::newRow("mariadb, unknown option") << QByteArray(kMariadbWarning) << QByteArray(kMariadbUnknownOptionLog)
                << "/usr/sbin/mariadbd: unknown variable 'bogus_option=1'";
        // The bell byte is dropped from the chosen line. The "Aborting" after it is not taken,
        // though it is the last thing printed.
        QTest::newRow("mariadb, data folder missing: not its last word") << QByteArray(kMariadbNoDataDir) << none
                << "/usr/sbin/mariadbd: Can't change dir to '/srv/demo/nothere/' (Errcode: 2 \"No such file or directory\")";
        // A warning alone, with no log, gives an empty reason.
        QTest::newRow("mariadb, only a warning: no reason") << QByteArray(kMariadbWarning) << none << "";
        // Two warnings and no log yet still give an empty reason.
        QTest::newRow("mariadb without a network card, its log not yet written") << QByteArray(kMariadbNoNetwork) << none << "";
        // The two warnings in the output leave the log's bind error as the reason.
        QTest::newRow("mariadb without a network card, port taken") << QByteArray(kMariadbNoNetwork) << QByteArray(kMariadbPortLog)
                << "Can't start server: Bind on TCP/IP port. Got error: 98: Address already in use";
        // The same name note in both the output and the log gives no reason.
        QTest::newRow("apache, only the note about its name: no reason") << QByteArray(kApacheNameNote) << QByteArray(kApacheNameNote) << "";
        // The AH00557 and AH00558 notes are both skipped, and the line after them is the reason.
        QTest::newRow("apache, name notes before the line that says why")
                << QByteArray("AH00557: apache2: apr_sockaddr_info_get() failed for vm\n") + kApacheNameNote + "AH00015: Unable to open logs\n" << none
                << "AH00015: Unable to open logs";
        // Nginx repeats the bind line. The first copy is taken with its "nginx: [emerg] " prefix
        // cut off; the closing "still could not bind()" is not taken.
        QTest::newRow("nginx, port taken")
                << QByteArray("nginx: [emerg] bind() to 127.0.0.1:18090 failed (98: Address already in use)\nnginx: [emerg] bind() to 127.0.0.1:18090 failed (98: Address already in use)\nnginx: [emerg] still could not bind()\n") << none
                << "bind() to 127.0.0.1:18090 failed (98: Address already in use)";
        // A heading with nothing after it is returned by itself, with its carriage return and
        // newline cut off.
        QTest::newRow("a heading that is the last line") << QByteArray("Errors in the configuration:\r\n") << none << "Errors in the configuration:";
        // Blank and space-only lines give an empty reason.
        QTest::newRow("nothing said") << QByteArray("\n \n") << none << "";
        // clang-format on
    }
    // Also run by reasonAtEveryHour. QFETCH reads the row of whichever test function is running,
    // and both data functions declare the same three columns.
    void reasonFromRealOutputs()
    {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, log);
        QFETCH(QString, reason);
        // The output is passed first and the log second; reason() weighs them in that order.
        QCOMPARE(startfailure::reason(output, log), reason);
    }

    // Every server's stamp, read at every hour: MariaDB and older MySQL pad
    // an hour below 10 with a blank. A warning in any of them stays a
    // warning, and the reason loses the stamp and the level.
    void reasonAtEveryHour_data()
    {
        // The same columns as reasonFromRealOutputs_data, because that test's body is reused for
        // these rows.
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("reason");
        // Each form's line: %1 the hour (blank- or zero-padded), %2 the level, %3 the message.
        struct Form
        {
            // line is a format with three placeholders. warn and error are how that server spells
            // the two levels.
            const char *name, *line, *warn, *error;
            // The fill used for a one-digit hour: a space for MariaDB and older MySQL, a zero for
            // the other three.
            QChar pad;
        };
        // Five stamp layouts, each with its own words for the levels. Nginx's error level here is
        // emerg.
        const Form forms[] = {
                {"mariadb", "2026-12-17 %1:27:21 0 [%2] %3\n", "Warning", "ERROR", ' '},
                {"older mysql", "261217 %1:27:21 [%2] %3\n", "Warning", "ERROR", ' '},
                {"mysql", "2026-12-17T%1:27:21.636230Z 0 [%2] [MY-010262] [Server] %3\n", "Warning", "ERROR", '0'},
                {"apache", "[Thu Dec 17 %1:27:21.636230 2026] [core:%2] [pid 3987:tid 3987] %3\n", "warn", "error",
                 '0'},
                {"nginx", "2026/12/17 %1:27:21 [%2] 7509#7509: %3\n", "warn", "emerg", '0'},
        };
        // The same two messages go into every form, so rows differ only in the stamp and the level
        // words.
        const char warning[] = "failed to retrieve the MAC address";
        const char error[] = "bind to 127.0.0.1:18306 was refused";
        for (const Form &form : forms) {
            // Hours 0, 2 and 9 need the pad, while 10 and 23 fill both digits. Each form is
            // therefore read both with and without its pad.
            for (int hour : {0, 2, 9, 10, 23}) {
                const auto line = [&](const char *level, const char *message) {
                    // arg(hour, 2, 10, pad) writes the hour two wide in base 10: hour 2 becomes "
                    // 2" for MariaDB and "02" for Apache. The second arg fills %2 and %3 in one
                    // call.
                    return QString::fromLatin1(form.line).arg(hour, 2, 10, form.pad).arg(level, message).toUtf8();
                };
                const QByteArray warned = line(form.warn, warning);
                // The warning comes first, so the error is never the first line and must be found
                // past it.
                const QByteArray failed = warned + line(form.error, error);
                // The row name always pads the hour with zero, so names stay the same across forms
                // whatever their pad.
                const QString at = form.name + QStringLiteral(" at %1:27").arg(hour, 2, 10, QLatin1Char('0'));
                // The warning is in the output and the error in the log. The reason is the bare
                // message, without stamp or level.
                QTest::newRow(qPrintable(at + ", an error logged")) << warned << failed << QString(error);
                // Both lines are in the output and there is no log. The error is still found after
                // the warning.
                QTest::newRow(qPrintable(at + ", an error in the output")) << failed << QByteArray() << QString(error);
                // A warning in both the output and the log gives an empty reason.
                QTest::newRow(qPrintable(at + ", only a warning")) << warned << warned << QString();
            }
        }
    }
    // Runs reasonFromRealOutputs on this function's rows.
    void reasonAtEveryHour() { reasonFromRealOutputs(); }

    // The log a server's own configuration names, as the server resolves it,
    // and only inside the install root ("%root").
    void errorLogNamedByTheConfiguration_data()
    {
        // conf is written as the server's file with %root replaced by the fixture's root; "-"
        // writes no file. log is the expected path, empty where none is accepted.
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<QString>("log");
        // clang-format off
        QTest::newRow("apache, quoted") << QByteArray("ServerRoot \"%root/apache\"\nErrorLog \"%root/apache/logs/error.log\"\n") << "%root/apache/logs/error.log";
        // The directive is matched without regard to case and after leading blanks. The relative
        // path is joined to ServerRoot.
        QTest::newRow("apache, under its ServerRoot") << QByteArray("ServerRoot %root/apache\n  errorlog logs/error.log\n") << "%root/apache/logs/error.log";
        // A relative path with no ServerRoot to join it to gives nothing.
        QTest::newRow("apache, relative without ServerRoot") << QByteArray("ErrorLog logs/error.log\n") << "";
        // Of two main ErrorLog lines, the later one counts.
        QTest::newRow("apache, the last one") << QByteArray("ErrorLog %root/a.log\nErrorLog %root/b.log\n") << "%root/b.log";
        // A directive behind # is not read.
        QTest::newRow("apache, commented") << QByteArray("# ErrorLog %root/a.log\n") << "";
        // The ErrorLog inside VirtualHost is skipped, though it comes later than the main one.
        QTest::newRow("apache, a virtual host's") << QByteArray("ErrorLog %root/main.log\n<VirtualHost *:80>\nErrorLog %root/vhost.log\n</VirtualHost>\n") << "%root/main.log";
        // A piped logger names no file, so the result is empty.
        QTest::newRow("apache, a pipe") << QByteArray("ErrorLog \"|/usr/bin/rotatelogs %root/error.%Y.log 86400\"\n") << "";
        // A syslog target names no file, so the result is empty.
        QTest::newRow("apache, the system log") << QByteArray("ErrorLog syslog:local1\n") << "";
        // An absolute path outside the root is refused.
        QTest::newRow("apache, outside the root") << QByteArray("ErrorLog /var/log/apache2/error.log\n") << "";
        // A path whose .. leads above the root is refused, though it starts inside it.
        QTest::newRow("apache, climbing out") << QByteArray("ErrorLog %root/../error.log\n") << "";
        // Only server groups count: [client] is skipped and [mysqld] is read. The quotes are
        // removed, and the dash spelling is accepted.
        QTest::newRow("mariadb, quoted in [mysqld]") << QByteArray("[client]\nport = 1\n[mysqld]\nlog-error = \"%root/mysql/logs/error.log\"\n") << "%root/mysql/logs/error.log";
        // The underscore spelling also works. An inline # comment and the blanks before it are cut
        // off.
        QTest::newRow("mariadb, log_error with a comment") << QByteArray("[mariadb]\nlog_error=%root/mysql/e.log  # here\n") << "%root/mysql/e.log";
        // A bare name is placed under datadir and gets .err added: server becomes data/server.err.
        QTest::newRow("mariadb, under its datadir, .err added") << QByteArray("[mysqld]\ndatadir=%root/mysql/data\nlog-error=server\n") << "%root/mysql/data/server.err";
        // log-error in a client group is not the server's, so the result is empty.
        QTest::newRow("mariadb, a client group's") << QByteArray("[client]\nlog-error = %root/client.log\n") << "";
        // A mysqld group with a version after the dash is read as the server's.
        QTest::newRow("mariadb, a versioned server group") << QByteArray("[mysqld-10.11]\nlog-error = %root/v.log\n") << "%root/v.log";
        // Both ; and # comment out a line.
        QTest::newRow("mariadb, commented") << QByteArray("[mysqld]\n;log-error = %root/a.log\n#log-error = %root/b.log\n") << "";
        // No file is written, so errorLog is asked about a path that does not exist and gives
        // nothing.
        QTest::newRow("no configuration") << QByteArray("-") << "";
        // clang-format on
    }
    void errorLogNamedByTheConfiguration()
    {
        QFETCH(QByteArray, conf);
        QFETCH(QString, log);
        Fixture fx;
        // replace() changes conf in place. encodeName gives the root in the local file-name
        // encoding, so the bytes written match the real path.
        if (conf != "-")
            fx.write("/server/server.conf", conf.replace("%root", QFile::encodeName(fx.root())));
        // The expected value gets the same root, so rows can name paths without knowing where the
        // fixture lives.
        QCOMPARE(serverconfig::errorLog(fx.path("/server/server.conf")), log.replace("%root", fx.root()));
    }

    // A configuration file outside the root, or reached through a link that
    // leads out of it, is not read.
    void configurationOutsideTheRootIsNotRead()
    {
        Fixture fx;
        // A directory outside the fixture's root, removed again when the test ends.
        QTemporaryDir outside;
        // The log this names lies inside the root. A refusal can therefore come only from where
        // the configuration file itself sits.
        const QByteArray conf = "ErrorLog " + QFile::encodeName(fx.path("/logs/error.log")) + "\n";
        QFile f(outside.filePath("httpd.conf"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(conf) == conf.size());
        f.close();
        // /linked sits inside the root by name but leads to the outside directory.
        QVERIFY(QFile::link(outside.path(), fx.path("/linked")));
        QCOMPARE(serverconfig::errorLog(outside.filePath("httpd.conf")), QString());
        // Read through the link, the file is still refused, because the resolved place is what
        // counts.
        QCOMPARE(serverconfig::errorLog(fx.path("/linked/httpd.conf")), QString());
        // The same text placed inside the root is read, which shows that the two empty results
        // come from the file's place and not from its content.
        fx.write("/apache/conf/httpd.conf", conf);
        QCOMPARE(serverconfig::errorLog(fx.path("/apache/conf/httpd.conf")), fx.path("/logs/error.log"));
    }

    // Only what a start added to the log counts; a log emptied meanwhile is read from its start.
    void logReadSinceTheMark()
    {
        Fixture fx;
        fx.write("/logs/error.log", "old error\n");
        // The mark is taken on the log before a start. since() later returns what was written
        // after it.
        const startfailure::LogMark before = startfailure::mark(fx.path("/logs/error.log"));
        fx.write("/logs/error.log", "old error\nnew error\n");
        // Only the bytes past the mark come back: the first ten bytes, "old error\n", are skipped.
        QCOMPARE(startfailure::since(before), QByteArray("new error\n"));
        fx.write("/logs/error.log", "rotated\n");
        // The file now holds eight bytes, fewer than the ten the mark recorded, so since() reads
        // it from its start.
        QCOMPARE(startfailure::since(before), QByteArray("rotated\n"));
        // A mark taken on an empty path yields an empty array.
        QCOMPARE(startfailure::since(startfailure::mark(QString())), QByteArray());
    }
};

// Runs the tests with a core application only, so no window system is needed.
QTEST_GUILESS_MAIN(TestStartFailure)
#include "tst_startfailure.moc"
