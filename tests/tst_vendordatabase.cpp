// The vendor database connection: declared by the import worker, opened with three immediate
// attempts, released so that a restart can declare it again; and the account statements, whose
// user ID is bound as a literal "contains" pattern on SQLite and on MariaDB alike.
#include "app/config.h"
#include "vendor/account.h"
#include "vendor/vendorconnection.h"
#include "vendor/vendordatabase.h"
#include "vendor/vendorservice.h"
#include "vendorsim.h"

#include "support/coreenvironment.h"

#include <QtTest>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>

namespace {

QStringList g_connectionWarnings;
QtMessageHandler g_previousHandler = nullptr;

void catchConnectionWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("duplicate connection name"))
        || message.contains(QLatin1String("still in use")))
        g_connectionWarnings << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

void useDatabase(const QString &target)
{
    qputenv("QUORVIX_DB", target.toUtf8());
    Config::reload();
}

}

class TestVendorDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void declareTakesConfiguredParameters_data();
    void declareTakesConfiguredParameters();
    void redeclaredAcrossRestarts();
    void openStopsAtFirstSuccess_data();
    void openStopsAtFirstSuccess();
    void openGivesUpAfterThreeAttempts();
    void serverThatNeverAnswersFailsInBoundedTime();

    void accountStatements_data();
    void accountStatements();

private:
    std::unique_ptr<CoreEnvironment> m_env;
    QString m_sqliteSpec;
    QString m_mariaSpec;
};

void TestVendorDatabase::initTestCase()
{
    m_env = std::make_unique<CoreEnvironment>();
    m_sqliteSpec = QStringLiteral("sqlite:") + m_env->root() + QStringLiteral("/vendor.db");
    QString error;
    QVERIFY2(VendorSim::seedDatabase(m_sqliteSpec, VendorSim::SeedOptions(), &error), qPrintable(error));

    if (!TestMariaDb::serverSpec().isEmpty()) {
        m_mariaSpec = TestMariaDb::createDatabase(QStringLiteral("mainwin_vendordb"));
        QVERIFY2(!m_mariaSpec.isEmpty(), "TICKVANE_TEST_MYSQL is set but the server is not usable");
        QVERIFY2(VendorSim::seedDatabase(m_mariaSpec, VendorSim::SeedOptions(), &error), qPrintable(error));
    }
}

void TestVendorDatabase::cleanup()
{
    QVERIFY(!QSqlDatabase::contains(VendorDatabase::ConnectionName));
}

void TestVendorDatabase::declareTakesConfiguredParameters_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::newRow("mysql") << QStringLiteral("mysql://feeder:p%40ss%3Aw0rd@127.0.0.1:3317/qvx4feed")
                           << QStringLiteral("QMYSQL") << QStringLiteral("127.0.0.1") << 3317
                           << QStringLiteral("qvx4feed") << QStringLiteral("feeder") << QStringLiteral("p@ss:w0rd");
    QTest::newRow("sqlite") << QStringLiteral("sqlite:/tmp/tickvane-vendor.db") << QStringLiteral("QSQLITE")
                            << QString() << -1 << QStringLiteral("/tmp/tickvane-vendor.db") << QString() << QString();
}

void TestVendorDatabase::declareTakesConfiguredParameters()
{
    QFETCH(QString, target);
    useDatabase(target);

    auto connection = std::make_unique<VendorConnection>(Config::instance().database());
    QSqlDatabase &database = connection->database();
    QCOMPARE(database.connectionName(), QStringLiteral("MYSQLConn"));
    // The worker's declaration is the one the program finds by name.
    QCOMPARE(QSqlDatabase::database(VendorDatabase::ConnectionName, false).databaseName(), database.databaseName());
    QTEST(database.driverName(), "driver");
    QTEST(database.hostName(), "host");
    QTEST(database.port(), "port");
    QTEST(database.databaseName(), "name");
    QTEST(database.userName(), "user");
    QTEST(database.password(), "password");
    QVERIFY(!connection->isOpen());
    QVERIFY(connection->query().isForwardOnly());
    connection.reset();
    QVERIFY(!QSqlDatabase::contains(VendorDatabase::ConnectionName));
}

// Each restart builds a new worker; its declaration must find the name free again.
void TestVendorDatabase::redeclaredAcrossRestarts()
{
    useDatabase(m_sqliteSpec);
    g_connectionWarnings.clear();
    g_previousHandler = qInstallMessageHandler(catchConnectionWarnings);

    for (int cycle = 0; cycle < 3; ++cycle) {
        auto connection = std::make_unique<VendorConnection>(Config::instance().database());
        QVERIFY(connection->open());
        Account account;
        QVERIFY(connection->lookupAccount(VendorSim::SeedOptions().userId, &account));
        QVERIFY(account.found);
        QCOMPARE(account.secureKey, VendorSim::SeedOptions().secureKey);
        connection.reset();
        QVERIFY(!QSqlDatabase::contains(VendorDatabase::ConnectionName));
    }

    qInstallMessageHandler(g_previousHandler);
    QCOMPARE(g_connectionWarnings, QStringList());
}

void TestVendorDatabase::openStopsAtFirstSuccess_data()
{
    QTest::addColumn<int>("failuresFirst");
    QTest::newRow("first attempt") << 0;
    QTest::newRow("second attempt") << 1;
    QTest::newRow("third attempt") << 2;
}

void TestVendorDatabase::openStopsAtFirstSuccess()
{
    QFETCH(int, failuresFirst);
    useDatabase(m_sqliteSpec);
    VendorConnection connection(Config::instance().database());
    int attempts = 0;
    QVERIFY(VendorDatabase::openWithRetries([&] { return ++attempts > failuresFirst && connection.database().open(); }));
    QCOMPARE(attempts, failuresFirst + 1);
    QVERIFY(connection.query().exec(Vendor::serverSettingsSql()));
}

void TestVendorDatabase::openGivesUpAfterThreeAttempts()
{
    // Nothing listens on port 1 of loopback.
    useDatabase(QStringLiteral("mysql://tick:tick@127.0.0.1:1/nothing"));
    VendorConnection connection(Config::instance().database());
    QSqlDatabase &database = connection.database();
    int attempts = 0;
    QVERIFY(!VendorDatabase::openWithRetries([&] { return ++attempts, database.open(); }));
    QCOMPARE(attempts, 3);
    QVERIFY(!database.isOpen());
    QVERIFY(!database.lastError().text().isEmpty());
    QVERIFY(!VendorDatabase::open(database));
}

void TestVendorDatabase::serverThatNeverAnswersFailsInBoundedTime()
{
    // The system takes the connection, but no server ever greets: left to the client library's
    // defaults an attempt would wait forever, freezing the start-up.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    useDatabase(QStringLiteral("mysql://tick:tick@127.0.0.1:%1/nothing").arg(silent.serverPort()));
    VendorConnection connection(Config::instance().database());
    QElapsedTimer waited;
    waited.start();
    QVERIFY(!connection.database().open());
    QVERIFY2(waited.elapsed() < 20'000, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(!connection.lastErrorText().isEmpty());
}

void TestVendorDatabase::accountStatements_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QStringList>("machineIds");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QStringList>("expected");

    struct Case
    {
        const char *name;
        QStringList machineIds;
        QString userId;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"percent alone matches nobody else", {"MACHINE-0001", "abXcd"}, "%", {}},
        {"percent alone finds its own row", {"%", "MACHINE-0001", "abXcd"}, "%", {"%"}},
        {"underscore alone matches nobody else", {"MACHINE-0001", "a-b"}, "_", {}},
        {"percent inside", {"ab%cd", "abXcd", "abcd", "abXXcd"}, "ab%cd", {"ab%cd"}},
        {"underscore inside", {"x_y", "xzy", "x__y"}, "x_y", {"x_y"}},
        {"quote", {"O'Brien", "OBrien", "MACHINE-0001"}, "O'Brien", {"O'Brien"}},
        {"escape character", {"a!b", "ab", "a!!b"}, "a!b", {"a!b"}},
        {"escape character before percent", {"a!%b", "a!xb", "a%b"}, "a!%", {"a!%b"}},
        {"backslash", {"a\\b", "ab", "a\\\\b"}, "a\\b", {"a\\b"}},
        {"statement text in the id", {"MACHINE-0001", "MACHINE-0002"}, "' OR '1'='1", {}},
        {"comment in the id", {"MACHINE-0001", "MACHINE-0002"}, "x' OR 1=1 -- ", {}},
        {"contained, as the vendor stores ids", {"PC-MACHINE-0001-X", "MACHINE-0002"}, "MACHINE-0001", {"PC-MACHINE-0001-X"}},
        {"no such account", {"MACHINE-0001"}, "MACHINE-9999", {}},
        {"empty id is never looked up", {"MACHINE-0001"}, "", {}},
    };
    for (const QString &backend : {QStringLiteral("sqlite"), QStringLiteral("mariadb")}) {
        for (const Case &c : cases)
            QTest::addRow("%s: %s", qPrintable(backend), c.name) << backend << c.machineIds << c.userId << c.expected;
    }
}

void TestVendorDatabase::accountStatements()
{
    QFETCH(QString, backend);
    QFETCH(QStringList, machineIds);
    QFETCH(QString, userId);
    QFETCH(QStringList, expected);

    if (backend == QLatin1String("mariadb") && m_mariaSpec.isEmpty())
        QSKIP("TICKVANE_TEST_MYSQL is not set");
    useDatabase(backend == QLatin1String("mariadb") ? m_mariaSpec : m_sqliteSpec);

    VendorConnection connection(Config::instance().database());
    QSqlDatabase &database = connection.database();
    QSqlQuery *query = &connection.query();
    QVERIFY2(VendorDatabase::open(database), qPrintable(database.lastError().text()));
    {
        QSqlQuery seed(database);
        QVERIFY(seed.exec(QStringLiteral("DELETE FROM ") + Vendor::Table::Account));
        QVERIFY(seed.prepare(QStringLiteral("INSERT INTO %1 (AcctID, %2, %3, %4) VALUES (?, ?, ?, ?)")
                                 .arg(Vendor::Table::Account, Vendor::Column::MachineId,
                                      Vendor::Column::SecureKey, Vendor::Column::Feeds)));
        for (int i = 0; i < machineIds.size(); ++i) {
            seed.addBindValue(i + 1);
            seed.addBindValue(machineIds.at(i));
            seed.addBindValue(QStringLiteral("key-of-") + machineIds.at(i));
            seed.addBindValue(QStringLiteral("feeds-of-") + machineIds.at(i));
            QVERIFY2(seed.exec(), qPrintable(seed.lastError().text()));
        }
    }

    // Both statements bind the same pattern: the lookup gives the key, the details the feeds.
    for (const auto &[sql, column] : {std::pair{Vendor::accountLookupSql(), Vendor::Column::SecureKey},
                                      std::pair{Vendor::accountDetailsSql(), Vendor::Column::Feeds}}) {
        if (userId.isEmpty()) {
            // An empty ID would make the pattern "%%" and hand out the first trader's key.
            QVERIFY(!VendorDatabase::execAccountQuery(*query, sql, userId));
            QVERIFY(!query->isActive());
            QVERIFY(!query->next());
            continue;
        }
        QVERIFY2(VendorDatabase::execAccountQuery(*query, sql, userId), qPrintable(query->lastError().text()));
        QStringList got, wanted;
        while (query->next())
            got << query->record().value(column).toString();
        for (const QString &id : expected)
            wanted << (column == Vendor::Column::Feeds ? QStringLiteral("feeds-of-") : QStringLiteral("key-of-")) + id;
        got.sort();
        QCOMPARE(got, wanted);
    }
}

QTEST_GUILESS_MAIN(TestVendorDatabase)
#include "tst_vendordatabase.moc"
