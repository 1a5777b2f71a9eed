// The feed engine without a window: its assembly and release, the catalogue it keeps, the feed
// choices and their restore and storing, the live request it aims and the live loop against the
// local vendor, AmiBroker going and coming back.
#include "app/config.h"
#include "app/installfolder.h"
#include "app/seams.h"
#include "app/settingsstore.h"
#include "feed/amibroker.h"
#include "feed/feedsession.h"
#include "feed/livedataupdator.h"
#include "feed/mydownloader.h"
#include "support/sessionprobe.h"
#include "support/storedsettings.h"
#include "support/testenvironment.h"
#include "symbols/feeds.h"
#include "symbols/selection.h"
#include "vendor/authdialog.h"
#include "vendor/feedengine.h"
#include "vendor/vendorconnection.h"
#include "vendor/vendordatabase.h"
#include "vendor/vendorservice.h"
#include "vendorsim.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <memory>

namespace {

const QString UserId = QStringLiteral("TEST-USER-1");
const QString RequestKey = QStringLiteral("key-4e1b");
const QString AllFeeds = QStringLiteral("CASH,FUTURE,OPTION,COMM,CURR,SPOT,AgriComm");
using FlagSet = QList<int>; // indexes of the feed flags set

// Messages worth catching while an engine is built and torn down; boxes, exits and debug lines
// in the order they happened.
QStringList g_messages;
QStringList g_events;
QtMessageHandler g_previousHandler = nullptr;

void recordMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_messages << message;
    if (type == QtDebugMsg)
        g_events << QStringLiteral("debug ") + message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

struct MessageCatcher
{
    MessageCatcher()
    {
        g_messages.clear();
        g_events.clear();
        g_previousHandler = qInstallMessageHandler(recordMessages);
    }
    ~MessageCatcher() { qInstallMessageHandler(g_previousHandler); }
};

QStringList connectionWarnings()
{
    QStringList found;
    for (const QString &message : qAsConst(g_messages)) {
        if (message.contains(QLatin1String("duplicate connection name"))
            || message.contains(QLatin1String("still in use")))
            found << message;
    }
    return found;
}

// Another copy of the program running on a shared machine may add its "Already Running" box.
QStringList feedBoxes(const QStringList &boxes)
{
    QStringList kept;
    for (const QString &box : boxes) {
        if (!box.startsWith(QLatin1String("Already Running|")))
            kept << box;
    }
    return kept;
}

QString importText(const QString &root)
{
    return QStringLiteral("Import(0,%1,%2)")
        .arg(QDir::toNativeSeparators(root + QStringLiteral("/rtimport.txt")),
             QDir::toNativeSeparators(root + QStringLiteral("/dataFormatRT.dll")));
}

QString loadDatabaseLine()
{
    return QStringLiteral("LoadDatabase(QString&)\t") + Config::instance().nativePath(InstallFolder::DatabaseFolder);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QSet<QString> importedSymbols(const QString &root)
{
    QSet<QString> symbols;
    const QList<QByteArray> lines = readFile(root + QStringLiteral("/rtimport.txt")).split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() > 1)
            symbols << QString::fromUtf8(fields.at(1));
    }
    return symbols;
}

int importLines(const QStringList &journal)
{
    return int(std::count_if(journal.cbegin(), journal.cend(),
                             [](const QString &line) { return line.startsWith(QLatin1String("Import(")); }));
}

QStringList manySymbols(int count)
{
    QStringList symbols;
    for (const char *exchange : {"OPTION", "FUTURE", "CASH", "MCX", "CURRENCY", "NCDEX", "SPOTINDEX"}) {
        for (const QString &symbol : VendorSim::catalogue(QLatin1String(exchange))) {
            if (symbols.size() == count)
                return symbols;
            symbols << symbol;
        }
    }
    return symbols;
}

FlagSet setFlags(const Feeds::Flags &flags)
{
    FlagSet set;
    for (int i = 0; i < Feeds::Count; ++i) {
        if (flags[std::size_t(i)])
            set << i;
    }
    return set;
}

void writeStore(const QStringList &symbols, const QStringList &exchanges, const FlagSet &boxes)
{
    Store::Batch store;
    store.write(Store::SelectedSymbols, symbols);
    store.write(Store::SelectedExchanges, exchanges);
    for (int box : boxes)
        store.write(Store::feedBox(box), true);
}

// Runs the application's event loop until something ends it; 99 when nothing does in time.
int runLoopAfter(const std::function<void()> &action)
{
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    limit.start(15000);
    QTimer::singleShot(0, qApp, action);
    return QCoreApplication::exec();
}

}

class TestFeedSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void engineCycle();
    void unreachableDatabase();
    void catalogue_data();
    void catalogue();
    void feedChoices_data();
    void feedChoices();
    void restoreChoices_data();
    void restoreChoices();
    void storeChoices_data();
    void storeChoices();
    void liveLoop_data();
    void liveLoop();
    void amiBrokerGoneAndBack();

private:
    void seed(quint16 port = 1);
    void sql(const QString &statement) const;
    // The engine as the controller assembles it, minus the single-instance check.
    FeedSession &openSession(const QString &hostPort = QStringLiteral("127.0.0.1:1"));

    std::unique_ptr<TestEnvironment> m_env;
    QString m_databaseFile;
    std::unique_ptr<FeedEngine> m_engine;
};

void TestFeedSession::initTestCase()
{
    // One install folder and settings store for the executable: the store's folder is fixed at first use.
    m_env = std::make_unique<TestEnvironment>(UserId);
    m_databaseFile = m_env->root() + QStringLiteral("/vendor.db");
}

void TestFeedSession::init()
{
    qputenv("QUORVIX_DB", (QStringLiteral("sqlite:") + m_databaseFile).toUtf8());
    Config::reload();
    seed();
    StoredSettings().clear();
    m_env->clearJournal();
    m_env->boxes.clear();
    Seams::setInformationHandler([this](QWidget *, const QString &title, const QString &text) {
        m_env->boxes << title + QLatin1Char('|') + text;
    });
    Seams::setExitHandler([this](int code) { m_env->exits << code; });
}

void TestFeedSession::cleanup()
{
    m_engine.reset();
    QVERIFY(!QSqlDatabase::contains(VendorDatabase::ConnectionName));
    QFile::remove(m_env->root() + QStringLiteral("/rt.txt"));
    QFile::remove(m_env->root() + QStringLiteral("/rtimport.txt"));
}

void TestFeedSession::seed(quint16 port)
{
    VendorSim::SeedOptions options;
    options.userId = UserId;
    options.secureKey = RequestKey;
    options.port = port;
    QString error;
    QVERIFY2(VendorSim::seedDatabase(QStringLiteral("sqlite:") + m_databaseFile, options, &error), qPrintable(error));
}

void TestFeedSession::sql(const QString &statement) const
{
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_databaseFile);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY2(query.exec(statement), qPrintable(statement));
    }
    QSqlDatabase::removeDatabase(name);
}

FeedSession &TestFeedSession::openSession(const QString &hostPort)
{
    m_engine = std::make_unique<FeedEngine>();
    m_engine->connection = std::make_unique<VendorConnection>(Config::instance().database());
    m_engine->session = std::make_unique<FeedSession>(Platform::createAutomationObject, *m_engine->connection);
    // A failure shows in the checks of the test that asked for the session.
    if (!m_engine->connection->open())
        qWarning() << "vendor database:" << m_engine->connection->lastErrorText();
    Account account;
    account.dataPathGet = hostPort + VendorSim::LivePathGet;
    account.dataPathPost = hostPort + VendorSim::LivePathPost;
    account.secureKey = RequestKey;
    m_engine->session->takeAccount(account);
    m_engine->session->setUserId(UserId);
    return *m_engine->session;
}

// Built idle, started once, and released whole: a restart builds it again in the same process.
void TestFeedSession::engineCycle()
{
    MessageCatcher catcher;
    for (int cycle = 0; cycle < 2; ++cycle) {
        auto engine = std::make_unique<FeedEngine>();
        QVERIFY(engine->assemble(Platform::createAutomationObject));
        FeedSession &session = *engine->session;
        QVERIFY(engine->connection->isOpen());
        QCOMPARE(session.account().supportLink, Vendor::SupportLink);
        QVERIFY(session.account().secureKey.isEmpty());
        QVERIFY(session.account().dataPathGet.isEmpty());
        QVERIFY(session.account().dataPathPost.isEmpty());
        QVERIFY(!inside(session).liveDownloader());
        MyDownloader &backfill = inside(session).backfillDownloader();
        QCOMPARE(backfill.outputFilePath(),
                 QDir::toNativeSeparators(m_env->root() + QStringLiteral("/autobackfill.txt")));
        QCOMPARE(backfill.destinationExtr, m_env->root() + QStringLiteral("/Backfill/"));
        QCOMPARE(backfill.url, QUrl(QStringLiteral("symbolUrl"), QUrl::TolerantMode));
        QCOMPARE(backfill.method, 0);
        QVERIFY(!backfill.pollTimer->isActive());
        QCOMPARE(feedBoxes(m_env->boxes), QStringList());
        QCOMPARE(m_env->journal(), QStringList{QStringLiteral("create Broker.Application")});

        Account account;
        account.dataPathGet = QStringLiteral("127.0.0.1:1") + VendorSim::LivePathGet;
        account.secureKey = RequestKey;
        session.takeAccount(account);
        session.setUserId(UserId);
        m_env->clearJournal();
        session.startLive();
        MyDownloader *live = inside(session).liveDownloader();
        QVERIFY(live);
        QCOMPARE(live->url, QUrl(Vendor::firstLiveUrl(QStringLiteral("http"), account.dataPathGet, UserId, RequestKey),
                                 QUrl::TolerantMode));
        QCOMPARE(live->method, 0);
        QCOMPARE(live->outputFilePath(), QDir::toNativeSeparators(m_env->root() + QStringLiteral("/rt.txt")));
        QCOMPARE(live->destinationExtr, m_env->root());
        QVERIFY(live->pollTimer->isActive());
        QCOMPARE(live->pollTimer->interval(), 700);
        QVERIFY(live->watchdogTimer->isActive());
        QCOMPARE(live->watchdogTimer->interval(), 5000);
        QCOMPARE(m_env->journal(), QStringList{loadDatabaseLine()});
        // A second start would leave a second downloader polling.
        session.startLive();
        QCOMPARE(inside(session).liveDownloader(), live);
        QCOMPARE(m_env->journal().size(), 1);

        QPointer<MyDownloader> liveGone = live;
        QPointer<MyDownloader> backfillGone = &backfill;
        QPointer<liveDataUpdator> worker = &inside(session).worker();
        engine.reset();
        QVERIFY(!liveGone);
        QVERIFY(!backfillGone);
        QVERIFY(!worker);
        QVERIFY(!QSqlDatabase::contains(VendorDatabase::ConnectionName));
        m_env->clearJournal();
    }
    QCOMPARE(connectionWarnings(), QStringList());
}

void TestFeedSession::unreachableDatabase()
{
    // Nothing listens on port 1 of loopback.
    qputenv("QUORVIX_DB", "mysql://tick:tick@127.0.0.1:1/qvx4feed");
    Config::reload();
    MessageCatcher catcher;
    Seams::setInformationHandler([](QWidget *, const QString &title, const QString &text) {
        g_events << QStringLiteral("box ") + title + QLatin1Char('|') + text;
    });
    Seams::setExitHandler([](int code) { g_events << QStringLiteral("exit %1").arg(code); });
    QString error;
    m_env->clearJournal();
    {
        FeedEngine engine;
        QVERIFY(!engine.assemble(Platform::createAutomationObject));
        error = engine.connection->lastErrorText();
        QVERIFY(!error.isEmpty());
        QVERIFY(!engine.connection->isOpen());
        // AmiBroker was neither started nor taken for a start that ends here.
        QVERIFY(!engine.session);
        QCOMPARE(m_env->journal(), QStringList());
    }
    QCOMPARE(connectionWarnings(), QStringList());

    QStringList sequence;
    bool otherCopy = false;
    for (const QString &event : qAsConst(g_events)) {
        // Another copy of the program on a shared machine adds its box and exit request.
        otherCopy = otherCopy || event.startsWith(QLatin1String("box Already Running|"));
        if (otherCopy) {
            otherCopy = !event.startsWith(QLatin1String("exit "));
            continue;
        }
        if (event.startsWith(QLatin1String("box ")) || event.startsWith(QLatin1String("exit "))
            || event == QStringLiteral("debug ") + error)
            sequence << event;
    }
    QCOMPARE(sequence, (QStringList{
        QStringLiteral("box Unable to connect|\nUnable to connect to Server\n\nContact www.quorvix.in\n"),
        QStringLiteral("box Error Details|") + error,
        QStringLiteral("debug ") + error,
        QStringLiteral("exit 0"),
    }));
}

void TestFeedSession::catalogue_data()
{
    QTest::addColumn<QString>("exchange");
    QTest::addColumn<QStringList>("before");   // statements before the first lookup; "<close>" closes the connection
    QTest::addColumn<QStringList>("between");  // statements between the two lookups
    QTest::addColumn<bool>("firstAsked");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");

    const QStringList spot = VendorSim::catalogue(QStringLiteral("SPOTINDEX"));
    const QStringList currency = VendorSim::catalogue(QStringLiteral("CURRENCY"));
    QTest::newRow("loaded list is not asked again")
        << "SPOTINDEX" << QStringList()
        << QStringList{"INSERT INTO Contract (Symbol, Exch) VALUES ('AAAINDEX', 'SPOTINDEX')"} << true << spot << spot;
    QTest::newRow("empty list is asked again")
        << "OPTION" << QStringList{"DELETE FROM Contract WHERE Exch = 'OPTION'"}
        << QStringList{"INSERT INTO Contract (Symbol, Exch) VALUES ('NIFTY-CE-20000', 'OPTION')"}
        << true << QStringList() << QStringList{"NIFTY-CE-20000"};
    QTest::newRow("failed lookup keeps nothing, asked again")
        << "FUTURE" << QStringList{"ALTER TABLE Contract RENAME TO Gone"}
        << QStringList{"ALTER TABLE Gone RENAME TO Contract"}
        << false << QStringList() << QStringList(VendorSim::catalogue(QStringLiteral("FUTURE")));
    QTest::newRow("closed connection is opened")
        << "CURRENCY" << QStringList{"<close>"} << QStringList()
        << true << currency << currency;
}

void TestFeedSession::catalogue()
{
    QFETCH(QString, exchange);
    QFETCH(QStringList, before);
    QFETCH(QStringList, between);
    QFETCH(bool, firstAsked);
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);

    FeedSession &session = openSession();
    QStringList symbols;
    // Loaded before any trouble: served from what is kept, whatever the database does later.
    QVERIFY(session.catalogue(QStringLiteral("CASH"), &symbols));
    for (const QString &statement : before) {
        if (statement == QLatin1String("<close>"))
            m_engine->connection->database().close();
        else
            sql(statement);
    }
    QCOMPARE(session.catalogue(exchange, &symbols), firstAsked);
    QCOMPARE(symbols, first);
    QCOMPARE(session.cachedCatalogue(exchange), first);
    for (const QString &statement : between)
        sql(statement);
    QVERIFY(session.catalogue(exchange, &symbols));
    QCOMPARE(symbols, second);
    QVERIFY(m_engine->connection->isOpen());
    QCOMPARE(session.cachedCatalogue(QStringLiteral("CASH")), VendorSim::catalogue(QStringLiteral("CASH")));
}

void TestFeedSession::feedChoices_data()
{
    QTest::addColumn<QString>("feeds");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QList<int>>("choices");
    QTest::addColumn<QStringList>("reported");
    QTest::addColumn<FlagSet>("flags");

    const QStringList all{"CASH", "FUTURE", "OPTION", "MCX", "CURRENCY", "SPOTINDEX", "NCDEX"};
    // Enabling alone: nothing chosen, nothing reported.
    const auto enabling = [](const char *name, const QString &feeds, const QStringList &enabled) {
        QTest::newRow(name) << feeds << enabled << QList<int>() << QStringList() << FlagSet();
    };
    enabling("CURR inside CURRENCY", QStringLiteral("CASH,CURRENCY"), {"CASH", "CURRENCY"});
    enabling("COMM enables MCX", QStringLiteral("COMM"), {"MCX"});
    enabling("case-sensitive", QStringLiteral("cash,Future,agricomm"), {});
    enabling("AgriComm", QStringLiteral("SPOT,AgriComm"), {"SPOTINDEX", "NCDEX"});
    enabling("empty", QString(), {});
    QTest::newRow("all, first choice") << AllFeeds << all << QList<int>{0} << QStringList{"CASH"} << FlagSet{0};
    // The box losing its check reports first, so the gaining box's exchange is the one left current.
    QTest::newRow("the one left is reported first")
        << AllFeeds << all << QList<int>{0, 1} << QStringList{"CASH", "CASH", "FUTURE"} << FlagSet{1};
    QTest::newRow("the chosen one again changes nothing")
        << AllFeeds << all << QList<int>{3, 3} << QStringList{"MCX"} << FlagSet{3};
    QTest::newRow("a feed the account lacks is ignored")
        << "CASH" << QStringList{"CASH"} << QList<int>{0, 1} << QStringList{"CASH"} << FlagSet{0};
    QTest::newRow("no such box") << AllFeeds << all << QList<int>{-1, 7} << QStringList() << FlagSet();
}

void TestFeedSession::feedChoices()
{
    QFETCH(QString, feeds);
    QFETCH(QStringList, enabled);
    QFETCH(QList<int>, choices);
    QFETCH(QStringList, reported);

    FeedSession &session = openSession();
    QSignalSpy announced(&session, &FeedSession::feedsEnabled);
    session.enableFeeds(feeds);
    QCOMPARE(session.enabledExchanges(), enabled);
    QCOMPARE(announced.count(), 1);
    for (int i = 0; i < Feeds::Count; ++i)
        QCOMPARE(session.isFeedEnabled(i), enabled.contains(QLatin1String(Feeds::All.at(std::size_t(i)).exchange)));

    QStringList seen;
    connect(&session, &FeedSession::currentExchangeChanged, this, [&](const QString &exchange) {
        QCOMPARE(session.currentExchange(), exchange);
        seen << exchange;
    });
    for (int choice : choices)
        session.chooseFeed(choice);
    QCOMPARE(seen, reported);
    QCOMPARE(session.currentExchange(), reported.value(reported.size() - 1));
    QTEST(setFlags(session.feedFlags()), "flags");
}

void TestFeedSession::restoreChoices_data()
{
    QTest::addColumn<QString>("feeds");
    QTest::addColumn<QStringList>("symbols");   // stored
    QTest::addColumn<QStringList>("exchanges"); // stored
    QTest::addColumn<FlagSet>("boxes");         // stored
    QTest::addColumn<QStringList>("restored");  // "<symbol>@<exchange>"
    QTest::addColumn<FlagSet>("flags");

    // No stored boxes: nothing chosen.
    const auto restoring = [](const char *name, const QString &feeds, const QStringList &symbols,
                              const QStringList &exchanges, const QStringList &restored) {
        QTest::newRow(name) << feeds << symbols << exchanges << FlagSet() << restored << FlagSet();
    };
    restoring("all enabled", AllFeeds, {"NIFTY-I", "GOLDM-I"}, {"FUTURE", "MCX"}, {"NIFTY-I@FUTURE", "GOLDM-I@MCX"});
    restoring("two consecutive disabled", QStringLiteral("CASH,FUTURE"), {"ACC", "GOLDM-I", "SILVERM-I", "NIFTY-I"},
              {"CASH", "MCX", "MCX", "FUTURE"}, {"ACC@CASH", "NIFTY-I@FUTURE"});
    restoring("disabled at both ends", QStringLiteral("FUTURE"), {"ACC", "NIFTY-I", "INDIAVIX"},
              {"CASH", "FUTURE", "SPOTINDEX"}, {"NIFTY-I@FUTURE"});
    restoring("duplicates kept", AllFeeds, {"ACC", "ACC"}, {"CASH", "FUTURE"}, {"ACC@CASH", "ACC@FUTURE"});
    // Unequal lists, as only an outside edit of the store can leave them: cut to pairs.
    restoring("more symbols", AllFeeds, {"ACC", "NIFTY-I", "GOLDM-I"}, {"CASH", "FUTURE"},
              {"ACC@CASH", "NIFTY-I@FUTURE"});
    restoring("more exchanges", QStringLiteral("CASH"), {"ACC"}, {"CASH", "MCX", "CASH"}, {"ACC@CASH"});
    restoring("empty symbols dropped", AllFeeds, {"", "ACC", ""}, {"CASH", "CASH", "MCX"}, {"ACC@CASH"});
    restoring("no symbols", AllFeeds, {}, {"CASH", "MCX"}, {});
    // Boxes are chosen in order, each taking over; CURR is not among the account's feeds.
    QTest::newRow("stored boxes chosen") << "CASH,FUTURE,COMM" << QStringList{"GOLDM-I"} << QStringList{"MCX"}
                                         << FlagSet{1, 3, 4} << QStringList{"GOLDM-I@MCX"} << FlagSet{3};
}

void TestFeedSession::restoreChoices()
{
    QFETCH(QString, feeds);
    QFETCH(QStringList, symbols);
    QFETCH(QStringList, exchanges);
    QFETCH(FlagSet, boxes);
    QFETCH(QStringList, restored);
    QFETCH(FlagSet, flags);

    writeStore(symbols, exchanges, boxes);
    FeedSession &session = openSession();
    session.restoreChoices(feeds);
    QStringList rows;
    for (const SelectedSymbol &entry : session.selection().entries())
        rows << entry.symbol + QLatin1Char('@') + entry.exchange;
    QCOMPARE(rows, restored);
    QCOMPARE(setFlags(session.feedFlags()), flags);
    QCOMPARE(session.currentExchange(),
             flags.isEmpty() ? QString() : QString::fromLatin1(Feeds::All.at(std::size_t(flags.last())).exchange));
    QVERIFY(inside(session).liveDownloader());
}

void TestFeedSession::storeChoices_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("stored");
    QTest::newRow("live feed") << "store" << true;
    QTest::newRow("feed never started") << "never started" << false;
    // A close while the start-up still restores the choices must not store them half-restored.
    QTest::newRow("while restoring") << "restoring" << false;
    // The controller's daily restart skips AmiBroker's saves, not the trader's choices of the day.
    QTest::newRow("daily restart") << "daily restart" << true;
}

void TestFeedSession::storeChoices()
{
    QFETCH(QString, how);
    QFETCH(bool, stored);

    const QStringList oldSymbols{"GOLDM-I", "NIFTY-I"};
    const QStringList oldExchanges{"MCX", "FUTURE"};
    writeStore(oldSymbols, oldExchanges, FlagSet{1, 3});
    FeedSession &session = openSession();
    // Box states no trader's clicks could leave together: each flag is stored on its own.
    const Feeds::Flags flags{true, false, true, false, false, true, true};
    if (how == QLatin1String("restoring")) {
        connect(&session, &FeedSession::currentExchangeChanged, this, [&session] { session.storeChoices(); });
        session.restoreChoices(AllFeeds);
    } else {
        if (how != QLatin1String("never started"))
            session.startLive();
        inside(session).setFeedFlags(flags);
        session.assignSelection({"ICICIBANK"}, {"CASH"});
    }
    m_env->clearJournal();
    if (how == QLatin1String("daily restart")) {
        authDialog controller(Platform::createAutomationObject, FeedConsoleFactory());
        controller.attach(*m_engine, nullptr);
        QCOMPARE(runLoopAfter([&controller] { controller.restart(); }), 4444);
        QVERIFY(!m_env->journal().contains(QStringLiteral("SaveDatabase()")));
    } else if (how != QLatin1String("restoring")) {
        session.storeChoices();
    }

    const StoredSettings store;
    QCOMPARE(store.value(Store::SelectedSymbols).toStringList(), stored ? QStringList{"ICICIBANK"} : oldSymbols);
    QCOMPARE(store.value(Store::SelectedExchanges).toStringList(), stored ? QStringList{"CASH"} : oldExchanges);
    for (int i = 0; i < Feeds::Count; ++i)
        QCOMPARE(store.value(Store::feedBoxKey(i)).toBool(), stored ? flags[std::size_t(i)] : (i == 1 || i == 3));
}

void TestFeedSession::liveLoop_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");

    QTest::newRow("short list, GET") << 3 << QStringLiteral("GET") << VendorSim::LivePathGet;
    QTest::newRow("long list, POST") << 200 << QStringLiteral("POST") << VendorSim::LivePathPost;
}

// The live downloader polls the local vendor; each reply is filtered into the import file and
// imported. A change of selection re-aims the running downloader; once silenced nothing imports.
void TestFeedSession::liveLoop()
{
    QFETCH(int, count);
    QFETCH(QString, method);
    QFETCH(QString, path);

    VendorSim::Server server;
    QVERIFY(server.start());
    server.setAccount(UserId, RequestKey);
    seed(server.port());

    FeedSession &session = openSession(server.hostPort());
    // The '&' of M&M must reach the vendor inside the send field.
    QStringList all = QStringList{"M&M"} + manySymbols(count + 2);
    all.removeDuplicates();
    QVERIFY(all.size() >= count + 2);
    const QStringList selected = all.mid(0, count);
    // Before the feed starts there is no request to re-aim.
    session.assignSelection({"TCS"}, {"CASH"});
    session.startLive();
    session.assignSelection(selected, selected);

    const QString root = m_env->root();
    QTRY_COMPARE_WITH_TIMEOUT(importedSymbols(root), QSet<QString>(selected.cbegin(), selected.cend()), 30000);
    QVERIFY(QFile::exists(root + QStringLiteral("/rt.txt")));

    const QStringList journal = m_env->journal();
    int firstImport = 0;
    while (firstImport < journal.size() && !journal.at(firstImport).startsWith(importText(root) + QLatin1Char('\t')))
        ++firstImport;
    QVERIFY(firstImport < journal.size());
    QVERIFY(firstImport > 0);
    QCOMPARE(journal.at(firstImport - 1), loadDatabaseLine());
    QCOMPARE(journal.value(firstImport + 1), QStringLiteral("RefreshAll()"));

    // The requests carry uid, send and hash in that order.
    VendorSim::Request last;
    for (const VendorSim::Request &request : server.requests()) {
        if (request.endpoint == QLatin1String("live") && request.path == path)
            last = request;
    }
    QCOMPARE(last.method, method);
    const QList<QPair<QString, QString>> items = QUrlQuery(last.query).queryItems(QUrl::FullyDecoded);
    QCOMPARE(items.size(), 3);
    QCOMPARE(items.at(0), qMakePair(QStringLiteral("uid"), UserId));
    QCOMPARE(items.at(1), qMakePair(QStringLiteral("send"), selected.join(QLatin1Char('|'))));
    QCOMPARE(items.at(2), qMakePair(QStringLiteral("hash"), RequestKey));

    // A new selection takes effect with the next request of the running downloader.
    const QStringList reselected = all.mid(count);
    session.assignSelection(reselected, reselected);
    QTRY_COMPARE_WITH_TIMEOUT(importedSymbols(root), QSet<QString>(reselected.cbegin(), reselected.cend()), 30000);

    MyDownloader *live = inside(session).liveDownloader();
    session.clearSelection();
    QCOMPARE(live->method, 0);
    QCOMPARE(live->url.path(), VendorSim::LivePathGet);
    QCOMPARE(live->url.query(QUrl::FullyDecoded), QStringLiteral("uid=TEST-USER-1&send=&hash=key-4e1b"));
    QCOMPARE(inside(session).liveDownloader(), live);

    // The request in flight when the window goes is answered and handled; no poll follows.
    session.silence();
    const int importsAtSilence = importLines(m_env->journal());
    QTRY_VERIFY_WITH_TIMEOUT(!live->requestInFlight(), 15000);
    QVERIFY(!live->pollTimer->isActive());
    QCOMPARE(importLines(m_env->journal()), importsAtSilence);
}

// While AmiBroker cannot be reached every tick still writes the import file; the first tick after
// it is back loads the database and imports again, and a lost link is tried on its own.
void TestFeedSession::amiBrokerGoneAndBack()
{
    const QString down = m_env->root() + QStringLiteral("/automation.down");
    QVERIFY(QFile(down).open(QIODevice::WriteOnly));
    FeedSession &session = openSession();
    session.restoreChoices(QStringLiteral("CASH"));
    session.assignSelection({"TCS"}, {"CASH"});
    QVERIFY(!session.isAmiBrokerReachable());
    QSignalSpy link(&session, &FeedSession::amibrokerLinkChanged);

    QFile quotes(m_env->root() + QStringLiteral("/rt.txt"));
    QVERIFY(quotes.open(QIODevice::WriteOnly));
    quotes.write("NSE,TCS,20261207,10:00:00,3500.5,10,1,0\nNSE,INFY,20261207,10:00:00,1500,5,1,0\n");
    quotes.close();
    m_env->clearJournal();
    liveDataUpdator &worker = inside(session).worker();
    worker.updateDataAmi();
    QCOMPARE(readFile(m_env->root() + QStringLiteral("/rtimport.txt")),
             QByteArray("NSE,TCS,20261207,10:00:00,3500.5,10,1,0") + LiveImport::NativeLineEnd);
    QCOMPARE(m_env->journal(), QStringList{QStringLiteral("create Broker.Application\tfailed")});
    QCOMPARE(link.count(), 0);

    QVERIFY(QFile::remove(down));
    m_env->clearJournal();
    worker.updateDataAmi();
    QCOMPARE(m_env->journal(), (QStringList{QStringLiteral("create Broker.Application"), loadDatabaseLine(),
                                            importText(m_env->root()) + QStringLiteral("\t1"),
                                            QStringLiteral("RefreshAll()")}));
    QCOMPARE(link.count(), 1);
    QCOMPARE(link.last().first().toBool(), true);

    inside(session).liveDownloader()->pollTimer->stop();
    inside(session).amibroker().setRelinkInterval(100);
    QVERIFY(QFile(down).open(QIODevice::WriteOnly));
    worker.updateDataAmi();
    QVERIFY(!session.isAmiBrokerReachable());
    QCOMPARE(link.last().first().toBool(), false);
    QVERIFY(QFile::remove(down));
    m_env->clearJournal();
    QTRY_VERIFY_WITH_TIMEOUT(session.isAmiBrokerReachable(), 5000);
    QCOMPARE(m_env->journal(), (QStringList{QStringLiteral("create Broker.Application"), loadDatabaseLine()}));
    QCOMPARE(link.last().first().toBool(), true);
}

QTEST_MAIN(TestFeedSession)
#include "tst_feedsession.moc"
