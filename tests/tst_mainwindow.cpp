// The main window as the owner of the live feed: how it is built, how the connect flow starts
// the live downloader, how the live URL follows the selection, the progress bar, the restart
// request, and one live loop against the local vendor.
#include "app/config.h"
#include "app/installfolder.h"
#include "support/mainform.h"
#include "app/seams.h"
#include "app/settingsstore.h"
#include "app/settings.h"
#include "feed/amibroker.h"
#include "platform/automationobject.h"
#include "feed/amibrokerlivedata2.h"
#include "symbols/selection.h"
#include "vendor/vendorconnection.h"
#include "feed/livedataupdator.h"
#include "feed/mydownloader.h"
#include "vendor/vendordatabase.h"
#include "vendor/vendorservice.h"
#include "vendorsim.h"

#include "support/storedsettings.h"
#include "support/testenvironment.h"

#include <QtTest>

#include <QSqlDatabase>

#include <QDir>
#include <QFile>
#include <QTextEdit>
#include <QApplication>
#include <QGuiApplication>
#include <QSet>
#include <QSqlError>
#include <QTimer>
#include <QUrlQuery>

namespace {

const QString UserId = QStringLiteral("TEST-USER-1");

// The live Import call as the program makes it, with the platform's separators.
QString importText(const QString &root)
{
    return QStringLiteral("Import(0,%1,%2)")
        .arg(QDir::toNativeSeparators(root + QStringLiteral("/rtimport.txt")),
             QDir::toNativeSeparators(root + QStringLiteral("/dataFormatRT.dll")));
}
const QString RequestKey = QStringLiteral("key-4e1b");

// Messages worth catching while a window is built and torn down.
QStringList g_messages;
// Boxes, exits and debug lines in the order they happened.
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

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Second fields of the import file's lines.
QStringList importedSymbols(const QString &root)
{
    QStringList symbols;
    const QList<QByteArray> lines = readFile(root + QStringLiteral("/rtimport.txt")).split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() > 1)
            symbols << QString::fromUtf8(fields.at(1));
    }
    return symbols;
}

QSet<QString> toSet(const QStringList &list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

QStringList manySymbols(int count)
{
    QStringList symbols;
    for (const QString &exchange : {QStringLiteral("OPTION"), QStringLiteral("FUTURE"), QStringLiteral("CASH"),
                                    QStringLiteral("MCX"), QStringLiteral("CURRENCY"), QStringLiteral("NCDEX"),
                                    QStringLiteral("SPOTINDEX")}) {
        for (const QString &symbol : VendorSim::catalogue(exchange)) {
            if (symbols.size() == count)
                return symbols;
            symbols << symbol;
        }
    }
    return symbols;
}

}

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void construction();
    void unreachableDatabase();
    void restartCyclesLeaveNothingBehind();
    void connectFlow();
    void urlFollowsSelection();
    void updateProgress_data();
    void updateProgress();
    void restartReturns4444();
    void settingsButtonShowsStoredChoices();
    void liveLoop_data();
    void liveLoop();
    void amiBrokerGoneAndBack();

private:
    void seed(quint16 port = 1);
    void aimAt(amibrokerlivedata2 &window, const QString &hostPort) const;
    void aimAt(FeedSession &session, const QString &hostPort) const;

    std::unique_ptr<TestEnvironment> m_env;
    QString m_databaseSpec;
};

void TestMainWindow::initTestCase()
{
    // One install folder and settings store for the executable: the store's folder is fixed at first use.
    m_env = std::make_unique<TestEnvironment>(UserId);
    m_databaseSpec = QStringLiteral("sqlite:") + m_env->root() + QStringLiteral("/vendor.db");
}

void TestMainWindow::init()
{
    qputenv("QUORVIX_DB", m_databaseSpec.toUtf8());
    Config::reload();
    seed();
    m_env->clearJournal();
    m_env->boxes.clear();
    m_env->exits.clear();
}

void TestMainWindow::cleanup()
{
    QVERIFY(!QSqlDatabase::contains(VendorDatabase::ConnectionName));
    QFile::remove(m_env->root() + QStringLiteral("/rt.txt"));
    QFile::remove(m_env->root() + QStringLiteral("/rtimport.txt"));
}

void TestMainWindow::seed(quint16 port)
{
    VendorSim::SeedOptions options;
    options.userId = UserId;
    options.secureKey = RequestKey;
    options.port = port;
    QString error;
    QVERIFY2(VendorSim::seedDatabase(m_databaseSpec, options, &error), qPrintable(error));
}

// What the start-up controller copies from the account record.
void TestMainWindow::aimAt(amibrokerlivedata2 &window, const QString &hostPort) const
{
    aimAt(sessionOf(window), hostPort);
}

void TestMainWindow::aimAt(FeedSession &session, const QString &hostPort) const
{
    Account account;
    account.dataPathGet = hostPort + VendorSim::LivePathGet;
    account.dataPathPost = hostPort + VendorSim::LivePathPost;
    account.secureKey = RequestKey;
    session.takeAccount(account);
    session.setUserId(UserId);
}

void TestMainWindow::construction()
{
    AssembledWindow window;
    const MainForm form(window);
    const MainForm *ui = &form;

    QCOMPARE(window.windowTitle(), QStringLiteral("Tickvane 4.02 M"));
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(Config::instance().nativePath(InstallFolder::DatabaseFolder), QDir::toNativeSeparators(m_env->root() + QStringLiteral("/Amibroker/QVF1000")));
    QCOMPARE(sessionOf(window).account().supportLink, Vendor::SupportLink);
    QVERIFY(sessionOf(window).account().secureKey.isEmpty());
    QVERIFY(sessionOf(window).account().dataPathGet.isEmpty());
    QVERIFY(sessionOf(window).account().dataPathPost.isEmpty());

    QVERIFY(!inside(sessionOf(window)).liveDownloader());
    QCOMPARE(inside(sessionOf(window)).backfillDownloader().outputFilePath(), QDir::toNativeSeparators(m_env->root() + QStringLiteral("/autobackfill.txt")));
    QCOMPARE(inside(sessionOf(window)).backfillDownloader().destinationExtr, m_env->root() + QStringLiteral("/Backfill/"));
    QCOMPARE(inside(sessionOf(window)).backfillDownloader().url, QUrl(QStringLiteral("symbolUrl"), QUrl::TolerantMode));
    QCOMPARE(inside(sessionOf(window)).backfillDownloader().method, 0);
    QVERIFY(!inside(sessionOf(window)).backfillDownloader().pollTimer->isActive());

    QVERIFY(window.findChild<settings *>());
    QCOMPARE(window.findChild<settings *>()->parent(), &window);

    QVERIFY(window.vendorConnection()->isOpen());
    QVERIFY(window.vendorConnection()->isOpen());

    QVERIFY(ui->progressBar->isTextVisible());
    QCOMPARE(ui->progressBar->alignment(), Qt::AlignCenter);
    QVERIFY(ui->progressBarRT->isTextVisible());
    QCOMPARE(ui->progressBarRT->alignment(), Qt::AlignCenter);
    QVERIFY(ui->connectButton->isEnabled());

    QCOMPARE(MainForm(window).machineIDLabel->text(), QString());
    QCOMPARE(feedBoxes(m_env->boxes), QStringList());
    QCOMPARE(m_env->journal(), QStringList{QStringLiteral("create Broker.Application")});
}

void TestMainWindow::unreachableDatabase()
{
    // Nothing listens on port 1 of loopback.
    qputenv("QUORVIX_DB", "mysql://tick:tick@127.0.0.1:1/qvx4feed");
    Config::reload();

    QString error;
    QStringList events;
    {
        MessageCatcher catcher;
        Seams::setInformationHandler([](QWidget *, const QString &title, const QString &text) {
            g_events << QStringLiteral("box ") + title + QLatin1Char('|') + text;
        });
        Seams::setExitHandler([](int code) { g_events << QStringLiteral("exit %1").arg(code); });
        {
            FeedEngine engine;
            QVERIFY(!engine.assemble(Platform::createAutomationObject));
            error = engine.connection->lastErrorText();
            QVERIFY(!error.isEmpty());
            QVERIFY(!engine.connection->isOpen());
        }
        QCOMPARE(connectionWarnings(), QStringList());
        events = g_events;
    }
    Seams::setInformationHandler([this](QWidget *, const QString &title, const QString &text) {
        m_env->boxes << title + QLatin1Char('|') + text;
    });
    Seams::setExitHandler([this](int code) { m_env->exits << code; });

    QStringList sequence;
    bool otherCopy = false;
    for (const QString &event : qAsConst(events)) {
        // Another copy of the program on a shared machine adds its box and exit request.
        if (event.startsWith(QLatin1String("box Already Running|"))) {
            otherCopy = true;
            continue;
        }
        if (otherCopy && event.startsWith(QLatin1String("exit "))) {
            otherCopy = false;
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

// A restart builds the window again in the same process; the old one must release everything.
void TestMainWindow::restartCyclesLeaveNothingBehind()
{
    MessageCatcher catcher;
    for (int cycle = 0; cycle < 2; ++cycle) {
        auto window = std::make_unique<AssembledWindow>();
        aimAt(*window, QStringLiteral("127.0.0.1:1"));
        MainForm(*window).connectButton->click();
        QVERIFY(inside(sessionOf(*window)).liveDownloader());
        QVERIFY(window->vendorConnection()->isOpen());
        QPointer<MyDownloader> live = inside(sessionOf(*window)).liveDownloader();
        QPointer<MyDownloader> backfill = &inside(sessionOf(*window)).backfillDownloader();
        QPointer<liveDataUpdator> worker = &inside(sessionOf(*window)).worker();
        window.reset();
        QVERIFY(!live);
        QVERIFY(!backfill);
        QVERIFY(!worker);
        QVERIFY(!QSqlDatabase::contains(VendorDatabase::ConnectionName));
    }
    QCOMPARE(connectionWarnings(), QStringList());
}

void TestMainWindow::connectFlow()
{
    AssembledWindow window;
    aimAt(window, QStringLiteral("127.0.0.1:1"));
    m_env->clearJournal();

    MainForm(window).connectButton->click();

    MyDownloader *live = inside(sessionOf(window)).liveDownloader();
    QVERIFY(live);
    QCOMPARE(live->url.toString(), QUrl(Vendor::firstLiveUrl(QStringLiteral("http"), sessionOf(window).account().dataPathGet, UserId, RequestKey),
                                        QUrl::TolerantMode).toString());
    QCOMPARE(live->method, 0);
    QCOMPARE(live->outputFilePath(), QDir::toNativeSeparators(m_env->root() + QStringLiteral("/rt.txt")));
    QCOMPARE(live->destinationExtr, m_env->root());
    QVERIFY(live->pollTimer->isActive());
    QCOMPARE(live->pollTimer->interval(), 700);
    QVERIFY(live->watchdogTimer->isActive());
    QCOMPARE(live->watchdogTimer->interval(), 5000);
    QVERIFY(!MainForm(window).connectButton->isEnabled());
    QCOMPARE(m_env->journal(), QStringList{QStringLiteral("LoadDatabase(QString&)\t") + Config::instance().nativePath(InstallFolder::DatabaseFolder)});

    // Only once per window: a second run would leave a second downloader polling.
    MainForm(window).connectButton->click();
    QCOMPARE(inside(sessionOf(window)).liveDownloader(), live);
    QCOMPARE(m_env->journal().size(), 1);
}

// The feed engine alone, without a window.
void TestMainWindow::urlFollowsSelection()
{
    VendorConnection connection(Config::instance().database());
    FeedSession session(Platform::createAutomationObject, connection);
    aimAt(session, QStringLiteral("127.0.0.1:1"));

    // Before the feed starts there is no downloader to re-aim.
    session.assignSelection(QStringList{"TCS"}, QStringList{"TCS"});

    session.startLive();
    MyDownloader *live = inside(session).liveDownloader();
    QVERIFY(live);

    session.assignSelection(QStringList{"M&M", "TCS"}, QStringList{"M&M", "TCS"});
    QCOMPARE(live->method, 0);
    QCOMPARE(live->url.toString(QUrl::FullyEncoded),
             QUrl(QStringLiteral("http://127.0.0.1:1/rt/live?uid=TEST-USER-1&send=M%26M|TCS&hash=key-4e1b"),
                  QUrl::TolerantMode).toString(QUrl::FullyEncoded));

    session.assignSelection(manySymbols(300), manySymbols(300));
    QCOMPARE(live->method, 1);
    QCOMPARE(live->url.path(), VendorSim::LivePathPost);

    session.clearSelection();
    QCOMPARE(live->method, 0);
    QCOMPARE(live->url.path(), VendorSim::LivePathGet);
    QCOMPARE(live->url.query(QUrl::FullyDecoded), QStringLiteral("uid=TEST-USER-1&send=&hash=key-4e1b"));
    QCOMPARE(live, inside(session).liveDownloader());
}

void TestMainWindow::updateProgress_data()
{
    QTest::addColumn<QString>("progress");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<int>("value");

    QTest::newRow("complete") << QStringLiteral("100") << QStringLiteral("512.0 bytes/sec") << 100;
    QTest::newRow("whole number") << QStringLiteral("42") << QStringLiteral("1.5 kB/s") << 42;
    QTest::newRow("fraction gives 0") << QStringLiteral("37.5") << QStringLiteral("1.5 kB/s") << 0;
    QTest::newRow("unknown size gives 0") << QStringLiteral("-inf") << QStringLiteral("inf MB/s") << 0;
}

void TestMainWindow::updateProgress()
{
    QFETCH(QString, progress);
    QFETCH(QString, speed);
    QFETCH(int, value);

    AssembledWindow window;
    QProgressBar *bar = MainForm(window).progressBar;
    window.updateProgress(QStringLiteral("50"), QStringLiteral("0.0 bytes/sec"));
    QCOMPARE(bar->value(), 50);

    window.updateProgress(progress, speed);
    QCOMPARE(bar->value(), value);
    QCOMPARE(bar->format(), QStringLiteral("Tick Data : ") + speed);
    QCOMPARE(bar->text(), QStringLiteral("Tick Data : ") + speed);
}

void TestMainWindow::restartReturns4444()
{
    AssembledWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTimer::singleShot(0, &window, [&window] { MainForm(window).restartButton->click(); });
    // Never hang: a wrong exit code shows up as -1.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(-1); });
    guard.start(60000);

    QCOMPARE(QCoreApplication::exec(), 4444);
    guard.stop();
    QVERIFY(!window.isVisible());
    // The next cycle's last window must still end its event loop.
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());

    // No quit may be left queued to end the next event loop with 0: whatever is queued now, posted
    // or timed at zero, runs before this exit, which is queued behind a zero timer.
    QTimer::singleShot(0, qApp, [] {
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(7); }, Qt::QueuedConnection);
    });
    QCOMPARE(QCoreApplication::exec(), 7);
}

// Choices stored after the window was built are what the dialog opens with.
void TestMainWindow::settingsButtonShowsStoredChoices()
{
    AssembledWindow window;
    window.show();
    StoredSettings().seed(Store::DataMode, 2);

    QWidget *modal = nullptr;
    int dataModeShown = -1;
    QTimer::singleShot(0, &window, [&] {
        modal = QApplication::activeModalWidget();
        dataModeShown = window.findChild<settings *>()->dataMode;
        if (modal)
            modal->close();
    });
    MainForm(window).amibrokerPathButton->click();

    QCOMPARE(modal, window.findChild<settings *>());
    QCOMPARE(dataModeShown, 2);
    StoredSettings().remove(Store::DataMode);
}

void TestMainWindow::liveLoop_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");

    QTest::newRow("short list, GET") << 3 << QStringLiteral("GET") << VendorSim::LivePathGet;
    QTest::newRow("long list, POST") << 200 << QStringLiteral("POST") << VendorSim::LivePathPost;
}

// The live downloader polls the local vendor; each reply is filtered into the import file and
// imported. A change of selection re-aims the running downloader.
void TestMainWindow::liveLoop()
{
    QFETCH(int, count);
    QFETCH(QString, method);
    QFETCH(QString, path);

    VendorSim::Server server;
    QVERIFY(server.start());
    server.setAccount(UserId, RequestKey);
    seed(server.port());

    // The feed engine alone, without a window.
    VendorConnection connection(Config::instance().database());
    FeedSession session(Platform::createAutomationObject, connection);
    aimAt(session, server.hostPort());
    const QStringList all = manySymbols(count + 2);
    QCOMPARE(all.size(), count + 2);
    const QStringList selected = all.mid(0, count);
    session.startLive();
    session.assignSelection(selected, selected);

    const QString root = m_env->root();
    QTRY_COMPARE_WITH_TIMEOUT(toSet(importedSymbols(root)), toSet(selected), 30000);
    QVERIFY(QFile::exists(root + QStringLiteral("/rt.txt")));

    const QString importCall = importText(root);
    const QStringList journal = m_env->journal();
    int firstImport = 0;
    while (firstImport < journal.size() && !journal.at(firstImport).startsWith(importCall + QLatin1Char('\t')))
        ++firstImport;
    QVERIFY(firstImport < journal.size());
    QVERIFY(firstImport > 0);
    QCOMPARE(journal.at(firstImport - 1), QStringLiteral("LoadDatabase(QString&)\t") + Config::instance().nativePath(InstallFolder::DatabaseFolder));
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
    QTRY_COMPARE_WITH_TIMEOUT(toSet(importedSymbols(root)), toSet(reselected), 30000);

    inside(session).liveDownloader()->pollTimer->stop();
}

QTEST_MAIN(TestMainWindow)
// While AmiBroker cannot be reached the trader reads so, and every tick still writes the import
// file; the first tick after it is back loads the database and imports again.
void TestMainWindow::amiBrokerGoneAndBack()
{
    const QString down = m_env->root() + QStringLiteral("/automation.down");
    QVERIFY(QFile(down).open(QIODevice::WriteOnly));
    AssembledWindow window;
    aimAt(window, QStringLiteral("127.0.0.1:1"));
    startAccount(window, UserId, QStringLiteral("CASH"), {"1"}, QStringLiteral("Holiday on Friday."));
    QCOMPARE(MainForm(window).messageBox->toPlainText(), QStringLiteral("AmiBroker not reachable"));

    sessionOf(window).assignSelection({"TCS"}, {"CASH"});
    QFile quotes(m_env->root() + QStringLiteral("/rt.txt"));
    QVERIFY(quotes.open(QIODevice::WriteOnly));
    quotes.write("NSE,TCS,20261207,10:00:00,3500.5,10,1,0\nNSE,INFY,20261207,10:00:00,1500,5,1,0\n");
    quotes.close();
    m_env->clearJournal();
    inside(sessionOf(window)).worker().updateDataAmi();
    QFile imported(m_env->root() + QStringLiteral("/rtimport.txt"));
    QVERIFY(imported.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(imported.readAll(), QByteArray("NSE,TCS,20261207,10:00:00,3500.5,10,1,0\n"));
    QCOMPARE(m_env->journal(), QStringList{QStringLiteral("create Broker.Application\tfailed")});

    QVERIFY(QFile::remove(down));
    m_env->clearJournal();
    inside(sessionOf(window)).worker().updateDataAmi();
    const QString importCall = importText(m_env->root()) + QStringLiteral("\t1");
    QCOMPARE(m_env->journal(), (QStringList{QStringLiteral("create Broker.Application"),
                                            QStringLiteral("LoadDatabase(QString&)\t") + Config::instance().nativePath(InstallFolder::DatabaseFolder),
                                            importCall, QStringLiteral("RefreshAll()")}));
    QCOMPARE(MainForm(window).messageBox->toPlainText(), QStringLiteral("Holiday on Friday."));

    // Lost again while no reply comes: the link is tried on its own and noticed when it is back.
    inside(sessionOf(window)).liveDownloader()->pollTimer->stop();
    inside(sessionOf(window)).worker().amibroker().setRelinkInterval(100);
    QVERIFY(QFile(down).open(QIODevice::WriteOnly));
    inside(sessionOf(window)).worker().updateDataAmi();
    QVERIFY(!inside(sessionOf(window)).worker().amibroker().isReachable());
    QVERIFY(QFile::remove(down));
    m_env->clearJournal();
    QTRY_VERIFY_WITH_TIMEOUT(inside(sessionOf(window)).worker().amibroker().isReachable(), 5000);
    QCOMPARE(m_env->journal(), (QStringList{QStringLiteral("create Broker.Application"),
                                            QStringLiteral("LoadDatabase(QString&)\t") + Config::instance().nativePath(InstallFolder::DatabaseFolder)}));
    QCOMPARE(MainForm(window).messageBox->toPlainText(), QStringLiteral("Holiday on Friday."));
}

#include "tst_mainwindow.moc"
