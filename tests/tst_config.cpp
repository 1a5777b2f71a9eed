#include "app/config.h"

#include <QDir>
#include <QtTest>

class tst_Config : public QObject
{
    Q_OBJECT

private slots:
    void databaseOverride_data();
    void databaseOverride();
    void rootAndPaths();
    void probeOverride_data();
    void probeOverride();
    void userIdNeverEmpty();
    void restartOverride_data();
    void restartOverride();
};

void tst_Config::databaseOverride_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::newRow("mysql") << "mysql://tick:secret@127.0.0.1:3317/vendor" << true << "QMYSQL"
                           << "127.0.0.1" << 3317 << "vendor" << "tick" << "secret";
    QTest::newRow("mysql default port") << "mysql://u:p@127.0.0.1/db" << true << "QMYSQL"
                                        << "127.0.0.1" << 3306 << "db" << "u" << "p";
    // A password with URL-special characters arrives percent-encoded.
    QTest::newRow("encoded password") << "mysql://u:a%40b%23c@127.0.0.1:1/db" << true << "QMYSQL"
                                      << "127.0.0.1" << 1 << "db" << "u" << "a@b#c";
    QTest::newRow("sqlite") << "sqlite:/tmp/vendor.db" << true << "QSQLITE" << "" << 0
                            << "/tmp/vendor.db" << "" << "";
    QTest::newRow("sqlite without path") << "sqlite:" << false << "" << "" << 0 << "" << "" << "";
    QTest::newRow("other scheme") << "postgres://u:p@127.0.0.1/db" << false << "" << "" << 0 << "" << "" << "";
    QTest::newRow("no host") << "mysql:///db" << false << "" << "" << 0 << "" << "" << "";
}

void tst_Config::databaseOverride()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);

    DatabaseParameters parameters;
    QCOMPARE(Config::parseDatabase(text, &parameters), accepted);
    if (!accepted)
        return;
    QTEST(parameters.driver, "driver");
    QTEST(parameters.hostName, "host");
    QTEST(parameters.port, "port");
    QTEST(parameters.databaseName, "name");
    QTEST(parameters.userName, "user");
    QTEST(parameters.password, "password");

    qputenv("QUORVIX_DB", text.toUtf8());
    Config::reload();
    QCOMPARE(Config::instance().database().driver, parameters.driver);
}

void tst_Config::rootAndPaths()
{
    qputenv("QUORVIX_ROOT", "/srv/feed/Quorvix//");
    Config::reload();
    const Config &config = Config::instance();
    QCOMPARE(config.root(), QStringLiteral("/srv/feed/Quorvix"));
    QCOMPARE(config.path(QStringLiteral("Backfill")), QStringLiteral("/srv/feed/Quorvix/Backfill"));
    QCOMPARE(config.nativePath(QStringLiteral("Amibroker/QVF1000")),
             QDir::toNativeSeparators(QStringLiteral("/srv/feed/Quorvix/Amibroker/QVF1000")));

    qunsetenv("QUORVIX_ROOT");
    Config::reload();
#ifdef Q_OS_WIN
    QCOMPARE(Config::instance().root(), QStringLiteral("C:/Quorvix"));
#else
    QCOMPARE(Config::instance().root(), QDir::homePath() + QStringLiteral("/Quorvix"));
#endif
}

void tst_Config::probeOverride_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("host and port") << "127.0.0.1:8719" << "127.0.0.1" << 8719;
    QTest::newRow("bad port keeps the default") << "127.0.0.1:http" << "www.google.com" << 80;
    QTest::newRow("no port keeps the default") << "127.0.0.1" << "www.google.com" << 80;
    QTest::newRow("port too large") << "127.0.0.1:70000" << "www.google.com" << 80;
}

void tst_Config::probeOverride()
{
    QFETCH(QString, text);
    qputenv("QUORVIX_PROBE", text.toUtf8());
    Config::reload();
    QTEST(Config::instance().probeHost(), "host");
    QTEST(int(Config::instance().probePort()), "port");
}

void tst_Config::userIdNeverEmpty()
{
    qputenv("QUORVIX_USER_ID", "TRADER-7");
    Config::reload();
    QCOMPARE(Config::instance().userId(), QStringLiteral("TRADER-7"));

    qunsetenv("QUORVIX_USER_ID");
    Config::reload();
    QVERIFY(!Config::instance().userId().isEmpty());
}

void tst_Config::restartOverride_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("interval");

    QTest::newRow("unset: a day") << "" << 86'400'000;
    QTest::newRow("milliseconds") << "15000" << 15'000;
    QTest::newRow("not a number keeps a day") << "15s" << 86'400'000;
    QTest::newRow("zero keeps a day") << "0" << 86'400'000;
    QTest::newRow("negative keeps a day") << "-5" << 86'400'000;
}

void tst_Config::restartOverride()
{
    QFETCH(QString, text);
    qputenv("QUORVIX_RESTART_MS", text.toUtf8());
    Config::reload();
    QTEST(Config::instance().restartIntervalMs(), "interval");
    qunsetenv("QUORVIX_RESTART_MS");
}

QTEST_GUILESS_MAIN(tst_Config)
#include "tst_config.moc"
