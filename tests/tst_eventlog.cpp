// The program's own log against real files in a temporary folder, with the time set by the test.
#include "app/eventlog.h"
#include "support/coreenvironment.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

Q_LOGGING_CATEGORY(testCategory, "tickvane.test")

namespace {

const QDate Today(2026, 12, 7);

QDateTime at(const QDate &date, int hour = 12, int minute = 0, int second = 0, int ms = 0)
{
    return QDateTime(date, QTime(hour, minute, second, ms));
}

QStringList linesOf(const QString &path)
{
    QFile file(path);
    // The log is a text file: "\r\n" line ends on Windows.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// The lines of a day file without their time column ("INFO feed text").
QStringList eventsOf(const QString &path)
{
    QStringList events;
    for (const QString &line : linesOf(path))
        events << line.section(QLatin1Char(' '), 2);
    return events;
}

// Days (as offsets from Today) that have a day file in folder.
QList<int> daysIn(const QString &folder)
{
    QList<int> days;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("tickvane-*.log")}, QDir::Files, QDir::Name)) {
        const QDate date = QDate::fromString(name.mid(9, 10), QStringLiteral("yyyy-MM-dd"));
        if (date.isValid())
            days << int(Today.daysTo(date));
    }
    return days;
}

// The handler the log must pass every Qt message on to.
QStringList g_chained;
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_chained << message;
}

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}

}

class TestEventLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lineFormat_data();
    void lineFormat();
    void linesReachTheDayFile();
    void redaction_data();
    void redaction();
    void redactedAddress();

    void daysKept_data();
    void daysKept();

    void unwritableFolder_data();
    void unwritableFolder();
    void retriedWithoutHelp();
    void writtenByTimerAndAtTheEnd();
    void concurrentWriters();

    void qtMessages_data();
    void qtMessages();

private:
    [[nodiscard]] QString dayFile(const QDate &date = Today) const
    {
        return m_folder + QLatin1Char('/') + EventLog::fileName(date);
    }
    void setNow(const QDateTime &time) { m_now = time.toMSecsSinceEpoch(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
    std::atomic<qint64> m_now{0};
};

void TestEventLog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_folder = m_dir->path() + QStringLiteral("/logs");
    setNow(at(Today, 10));
    EventLog::setClock([this] { return QDateTime::fromMSecsSinceEpoch(m_now.load()); });
    EventLog::setCapacity(EventLog::DefaultCapacity);
}

void TestEventLog::cleanup()
{
    EventLog::setClock({});
    EventLog::setCapacity(EventLog::DefaultCapacity);
    m_dir.reset();
}

void TestEventLog::lineFormat_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("subsystem");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");

    using L = EventLog::Level;
    QTest::newRow("warning") << at(Today, 10, 15, 2, 345) << int(L::Warning) << "feed"
                             << "live replies failing: Connection refused"
                             << "2026-12-07 10:15:02.345 WARN feed live replies failing: Connection refused";
    QTest::newRow("zeros padded") << at(QDate(2027, 1, 5), 9, 5, 3, 7) << int(L::Info) << "app" << "start"
                                  << "2027-01-05 09:05:03.007 INFO app start";
    QTest::newRow("last moment of a day") << at(Today, 23, 59, 59, 999) << int(L::Error) << "backfill" << "failed"
                                          << "2026-12-07 23:59:59.999 ERROR backfill failed";
    QTest::newRow("debug") << at(Today, 0, 0, 0, 0) << int(L::Debug) << "qt" << "x"
                           << "2026-12-07 00:00:00.000 DEBUG qt x";
    QTest::newRow("line breaks stay on one line")
        << at(Today, 8) << int(L::Error) << "vendor" << "Access denied\nfor user\r\nqvx\rclient"
        << "2026-12-07 08:00:00.000 ERROR vendor Access denied | for user | qvx | client";
    QTest::newRow("request key redacted")
        << at(Today, 8) << int(L::Warning) << "feed" << "GET http://127.0.0.1/rt?uid=U1&hash=S3cr3t&send=A failed"
        << "2026-12-07 08:00:00.000 WARN feed GET http://127.0.0.1/rt?uid=U1&hash=***&send=A failed";
    QTest::newRow("not ASCII") << at(Today, 8) << int(L::Info) << "symbols" << QString::fromUtf8("₹ NIFTY-I ä")
                               << QString::fromUtf8("2026-12-07 08:00:00.000 INFO symbols ₹ NIFTY-I ä");
}

void TestEventLog::lineFormat()
{
    QFETCH(QDateTime, time);
    QFETCH(int, level);
    QFETCH(QString, subsystem);
    QFETCH(QString, text);
    QFETCH(QString, line);

    QCOMPARE(EventLog::formatLine(time, EventLog::Level(level), subsystem, text), line);
}

// Each line goes to the file of its day, and only while a log is open; a later write appends.
void TestEventLog::linesReachTheDayFile()
{
    const QDate tomorrow = Today.addDays(1);
    EventLog::info(QStringLiteral("app"), QStringLiteral("before the log is open: nowhere"));
    {
        EventLog log(m_folder);
        setNow(at(Today, 10, 15, 2, 345));
        EventLog::warning(QStringLiteral("feed"), QStringLiteral("live replies failing: Connection refused"));
        setNow(at(Today, 10, 15, 5, 1));
        EventLog::error(QStringLiteral("symbols"), QString::fromUtf8("₹ ä hash=K1"));
        setNow(at(Today, 23, 59, 59, 999));
        EventLog::info(QStringLiteral("feed"), QStringLiteral("last of the day"));
        setNow(at(tomorrow, 0, 0, 0, 0));
        EventLog::info(QStringLiteral("feed"), QStringLiteral("first of the next"));
        setNow(at(tomorrow, 9));
        EventLog::info(QStringLiteral("feed"), QStringLiteral("morning"));
        QVERIFY(EventLog::flush());
        EventLog::info(QStringLiteral("feed"), QStringLiteral("again"));
        QVERIFY(EventLog::flush());
    }
    EventLog::info(QStringLiteral("app"), QStringLiteral("after: nowhere"));
    QVERIFY(EventLog::flush());

    QCOMPARE(daysIn(m_folder), (QList<int>{0, 1}));
    QCOMPARE(linesOf(dayFile()),
             QStringList({QStringLiteral("2026-12-07 10:15:02.345 WARN feed live replies failing: Connection refused"),
                          QString::fromUtf8("2026-12-07 10:15:05.001 ERROR symbols ₹ ä hash=***"),
                          QStringLiteral("2026-12-07 23:59:59.999 INFO feed last of the day")}));
    QCOMPARE(linesOf(dayFile(tomorrow)),
             QStringList({QStringLiteral("2026-12-08 00:00:00.000 INFO feed first of the next"),
                          QStringLiteral("2026-12-08 09:00:00.000 INFO feed morning"),
                          QStringLiteral("2026-12-08 09:00:00.000 INFO feed again")}));
    QFile file(dayFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("\xe2\x82\xb9 \xc3\xa4"));
}

void TestEventLog::redaction_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("in the middle") << "http://h/rt?uid=U&hash=abc123&send=NIFTY-I"
                                   << "http://h/rt?uid=U&hash=***&send=NIFTY-I";
    QTest::newRow("at the end") << "http://h/rt?uid=U&send=A&hash=abc123" << "http://h/rt?uid=U&send=A&hash=***";
    QTest::newRow("ends at white space") << "GET http://h/rt?hash=abc123 failed: 503"
                                         << "GET http://h/rt?hash=*** failed: 503";
    QTest::newRow("several") << "a?hash=K1&d=1 then b?uid=U&hash=K2" << "a?hash=***&d=1 then b?uid=U&hash=***";
    QTest::newRow("none") << "http://h/rt?uid=U&send=A hashes=3" << "http://h/rt?uid=U&send=A hashes=3";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("empty value") << "rt?hash=&uid=U" << "rt?hash=***&uid=U";
    QTest::newRow("upper case") << "RT?HASH=K1&UID=U" << "RT?HASH=***&UID=U";
    QTest::newRow("percent-encoded value") << "rt?uid=U&hash=a%2Bb%3D%3D&d=1" << "rt?uid=U&hash=***&d=1";
    QTest::newRow("form body") << "uid=U&send=A%2CB&hash=K1" << "uid=U&send=A%2CB&hash=***";
    QTest::newRow("encoded inside another address")
        << "next=http%3A%2F%2Fh%2Frt%3Fhash%3DK1%26uid%3DU" << "next=http%3A%2F%2Fh%2Frt%3Fhash%3D***%26uid%3DU";
    QTest::newRow("encoded, lower-case escapes") << "x%3fhash%3dK1%26u" << "x%3fhash%3d***%26u";
    QTest::newRow("already redacted") << "rt?hash=***&uid=U" << "rt?hash=***&uid=U";
    QTest::newRow("key at the very end") << "rt?hash=" << "rt?hash=***";
    QTest::newRow("key cut short") << "rt?hash" << "rt?hash";
    QTest::newRow("encoded key cut short") << "rt%3Fhash%3" << "rt%3Fhash%3";
    QTest::newRow("not a key") << "hashes=3&rehash=K1" << "hashes=3&rehash=***";
    QTest::newRow("password in an address") << "downloading http://upd:S3cret@h:81/t.zip now"
                                            << "downloading http://upd:***@h:81/t.zip now";
    QTest::newRow("user without password") << "http://upd@h/t.zip" << "http://upd@h/t.zip";
    QTest::newRow("port is no password") << "http://h:8080/x?a=b@c" << "http://h:8080/x?a=b@c";
    QTest::newRow("password and key") << "ftp://u:p@h/rt?hash=K1 and https://v:w@g"
                                      << "ftp://u:***@h/rt?hash=*** and https://v:***@g";
}

void TestEventLog::redaction()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    QCOMPARE(EventLog::redacted(text), expected);
}

void TestEventLog::redactedAddress()
{
    const QUrl database(QStringLiteral("mysql://qvxclient:Qv7pL2x@127.0.0.1:3307/qvx4feed"));
    QCOMPARE(EventLog::redacted(database), QStringLiteral("mysql://qvxclient@127.0.0.1:3307/qvx4feed"));
    const QUrl live(QStringLiteral("http://127.0.0.1:8080/rt.php?uid=U1&send=NIFTY-I,SBIN&hash=S3cr3t"));
    QCOMPARE(EventLog::redacted(live), QStringLiteral("http://127.0.0.1:8080/rt.php?uid=U1&send=NIFTY-I,SBIN&hash=***"));
}

void TestEventLog::daysKept_data()
{
    QTest::addColumn<QList<int>>("existing");   // day files present before the start (offsets from Today)
    QTest::addColumn<QList<int>>("afterStart");
    QTest::addColumn<QList<int>>("loggedOn");   // days on which lines are then written, in order
    QTest::addColumn<QList<int>>("remaining");

    const auto days = [](int first, int last) {
        QList<int> range;
        for (int day = first; day <= last; ++day)
            range << day;
        return range;
    };
    const QList<int> fifteenOld = days(-15, -1), thirteenOld = days(-13, -1);

    QTest::newRow("fifteen old days: fourteen kept with today's") << fifteenOld << thirteenOld << QList<int>{0}
                                                                  << days(-13, 0);
    QTest::newRow("each new day retires the oldest") << days(-20, -1) << thirteenOld << QList<int>{0, 1, 2}
                                                     << days(-11, 2);
    QTest::newRow("a month away") << QList<int>{-3, -2, -1} << QList<int>{-3, -2, -1} << QList<int>{0, 30}
                                  << QList<int>{30};
    QTest::newRow("nothing written: the start alone prunes") << fifteenOld << thirteenOld << QList<int>{}
                                                             << thirteenOld;
    QTest::newRow("a later day's file stays when the clock went back")
        << QList<int>{-14, 3} << QList<int>{3} << QList<int>{0} << QList<int>{0, 3};
}

void TestEventLog::daysKept()
{
    QFETCH(QList<int>, existing);
    QFETCH(QList<int>, afterStart);
    QFETCH(QList<int>, loggedOn);
    QFETCH(QList<int>, remaining);

    QVERIFY(QDir().mkpath(m_folder));
    for (int day : existing) {
        QFile file(dayFile(Today.addDays(day)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old\n");
    }
    // Not day files of ours: never removed.
    const QStringList foreign{QStringLiteral("tickvane-notes.log"), QStringLiteral("tickvane-2020-01-01.log.txt"),
                              QStringLiteral("support.txt")};
    for (const QString &name : foreign) {
        QFile file(m_folder + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    EventLog log(m_folder);
    QCOMPARE(daysIn(m_folder), afterStart);
    for (int day : loggedOn) {
        setNow(at(Today.addDays(day), 9));
        EventLog::info(QStringLiteral("app"), QStringLiteral("day %1").arg(day));
        QVERIFY(EventLog::flush());
    }
    QCOMPARE(daysIn(m_folder), remaining);
    for (const QString &name : foreign)
        QVERIFY2(QFile::exists(m_folder + QLatin1Char('/') + name), qPrintable(name));
}

void TestEventLog::unwritableFolder_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("log folder is a file") << "folder is a file";
    QTest::newRow("day file is a folder") << "day file is a folder";
    QTest::newRow("disk full") << "disk full";
}

void TestEventLog::unwritableFolder()
{
    QFETCH(QString, fault);

    // The day file a symbolic link to a device that is always full.
    if (fault == QLatin1String("disk full") && !QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    const auto breakIt = [&] {
        if (fault == QLatin1String("folder is a file"))
            return QFile(m_folder).open(QIODevice::WriteOnly);
        if (fault == QLatin1String("day file is a folder"))
            return QDir().mkpath(dayFile());
        return QDir().mkpath(m_folder) && QFile::link(QStringLiteral("/dev/full"), dayFile());
    };
    const auto repair = [&] {
        if (fault == QLatin1String("folder is a file"))
            return QFile::remove(m_folder);
        if (fault == QLatin1String("day file is a folder"))
            return QDir(dayFile()).removeRecursively();
        return QFile::remove(dayFile());
    };

    // Qt warns that a device file cannot seek each time it is opened for appending.
    const QtMessageHandler testsOwn = fault == QLatin1String("disk full") ? qInstallMessageHandler(dropMessage)
                                                                         : nullptr;
    const auto restoreHandler = qScopeGuard([testsOwn] {
        if (testsOwn)
            qInstallMessageHandler(testsOwn);
    });

    EventLog::setCapacity(3);
    EventLog log(m_folder);
    QVERIFY(breakIt());
    for (int i = 1; i <= 5; ++i)
        EventLog::info(QStringLiteral("feed"), QStringLiteral("line %1").arg(i));
    QVERIFY(!EventLog::flush());
    QCOMPARE(EventLog::droppedLines(), 2);
    // A retry that fails again keeps the same lines and counts on.
    EventLog::info(QStringLiteral("feed"), QStringLiteral("line 6"));
    QVERIFY(!EventLog::flush());
    QCOMPARE(EventLog::droppedLines(), 3);

    QVERIFY(repair());
    setNow(at(Today, 10, 0, 5));
    QVERIFY(EventLog::flush());
    QCOMPARE(EventLog::droppedLines(), 0);
    QCOMPARE(linesOf(dayFile()),
             QStringList({QStringLiteral("2026-12-07 10:00:00.000 INFO feed line 1"),
                          QStringLiteral("2026-12-07 10:00:00.000 INFO feed line 2"),
                          QStringLiteral("2026-12-07 10:00:00.000 INFO feed line 3"),
                          QStringLiteral("2026-12-07 10:00:05.000 WARN log 3 log lines dropped")}));

    EventLog::info(QStringLiteral("feed"), QStringLiteral("line 7"));
    QVERIFY(EventLog::flush());
    QCOMPARE(eventsOf(dayFile()).constLast(), QStringLiteral("INFO feed line 7"));
}

void TestEventLog::retriedWithoutHelp()
{
    // The writer reads the clock on each attempt while a drop is to be reported: that shows its tries.
    const std::thread::id testThread = std::this_thread::get_id();
    std::atomic<int> writerAttempts{0};
    EventLog::setClock([this, testThread, &writerAttempts] {
        if (std::this_thread::get_id() != testThread)
            ++writerAttempts;
        return QDateTime::fromMSecsSinceEpoch(m_now.load());
    });
    EventLog::setCapacity(1);
    EventLog log(m_folder);
    {
        QFile blocker(m_folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    EventLog::warning(QStringLiteral("feed"), QStringLiteral("while the folder is a file"));
    EventLog::warning(QStringLiteral("feed"), QStringLiteral("beyond the buffer"));
    QTRY_VERIFY(writerAttempts >= 2);
    QVERIFY(QFile::remove(m_folder));
    QTRY_COMPARE(eventsOf(dayFile()), QStringList({QStringLiteral("WARN feed while the folder is a file"),
                                                   QStringLiteral("WARN log 1 log lines dropped")}));
}

// Without a folder of its own the log writes into the install folder's, by its timer and at its end.
void TestEventLog::writtenByTimerAndAtTheEnd()
{
    CoreEnvironment env;
    const QString folder = env.root() + QStringLiteral("/logs");
    const QString file = folder + QLatin1Char('/') + EventLog::fileName(Today);
    QCOMPARE(EventLog::folder(), folder);
    {
        EventLog log;
        QCOMPARE(EventLog::folder(), folder);
        EventLog::info(QStringLiteral("app"), QStringLiteral("by the timer"));
        QTRY_COMPARE(eventsOf(file), QStringList{QStringLiteral("INFO app by the timer")});
        EventLog::info(QStringLiteral("app"), QStringLiteral("at the end"));
    }
    QCOMPARE(eventsOf(file),
             QStringList({QStringLiteral("INFO app by the timer"), QStringLiteral("INFO app at the end")}));
}

void TestEventLog::concurrentWriters()
{
    constexpr int Threads = 4;
    constexpr int PerThread = 500;
    EventLog log(m_folder);
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < PerThread; ++i)
                EventLog::info(QStringLiteral("t%1").arg(t), QStringLiteral("%1").arg(i));
        });
    }
    for (std::thread &writer : writers)
        writer.join();
    QVERIFY(EventLog::flush());

    const QStringList events = eventsOf(dayFile());
    QCOMPARE(events.size(), Threads * PerThread);
    std::vector<int> next(Threads, 0);
    for (const QString &event : events) {
        const QStringList parts = event.split(QLatin1Char(' '));
        QCOMPARE(parts.size(), 3);
        const int t = parts.at(1).mid(1).toInt();
        QCOMPARE(parts.at(2).toInt(), next[size_t(t)]++);
    }
}

void TestEventLog::qtMessages_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("categorised");
    QTest::addColumn<QString>("event");

    QTest::newRow("warning") << int(QtWarningMsg) << false << "WARN qt QFile::open: no file name";
    QTest::newRow("critical") << int(QtCriticalMsg) << false << "ERROR qt QFile::open: no file name";
    QTest::newRow("info") << int(QtInfoMsg) << false << "INFO qt QFile::open: no file name";
    QTest::newRow("debug") << int(QtDebugMsg) << false << "DEBUG qt QFile::open: no file name";
    QTest::newRow("category named") << int(QtWarningMsg) << true
                                    << "WARN qt tickvane.test: QFile::open: no file name";
}

void TestEventLog::qtMessages()
{
    QFETCH(int, type);
    QFETCH(bool, categorised);
    QFETCH(QString, event);

    g_chained.clear();
    const QtMessageHandler testsOwn = qInstallMessageHandler(recordMessage);
    EventLog log(m_folder);
    EventLog::installMessageHandler();
    EventLog::installMessageHandler();   // a second call changes nothing

    const QString text = QStringLiteral("QFile::open: no file name");
    const QMessageLogContext context(__FILE__, __LINE__, Q_FUNC_INFO,
                                     categorised ? testCategory().categoryName() : "default");
    qt_message_output(QtMsgType(type), context, text);
    EventLog::uninstallMessageHandler();
    qWarning("after the handler is gone");
    QVERIFY(EventLog::flush());
    const QtMessageHandler restored = qInstallMessageHandler(testsOwn);

    QCOMPARE(eventsOf(dayFile()), QStringList{event});
    QCOMPARE(g_chained, QStringList({text, QStringLiteral("after the handler is gone")}));
    QVERIFY(restored == &recordMessage);
}

QTEST_APPLESS_MAIN(TestEventLog)

#include "tst_eventlog.moc"
