// vendor-sim: the local vendor on 127.0.0.1 for demos, tests and benchmarks.
#include "vendorsim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#else
#include <csignal>
#include <pthread.h>
#endif

namespace {

#if defined(Q_OS_WIN)
HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleStop(DWORD)
{
    SetEvent(stopEvent);
    return TRUE;
}

// Ctrl+C, Ctrl+Break and a closed console end the simulator as SIGTERM and SIGINT do elsewhere.
class StopRequest
{
public:
    StopRequest()
    {
        stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(onConsoleStop, TRUE);
    }
    void wait() { WaitForSingleObject(stopEvent, INFINITE); }
};
#else
class StopRequest
{
public:
    // Block the stop signals before any server thread exists, so that only sigwait() sees them.
    StopRequest()
    {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGTERM);
        sigaddset(&m_signals, SIGINT);
        pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    }
    void wait()
    {
        int signal = 0;
        sigwait(&m_signals, &signal);
    }

private:
    sigset_t m_signals;
};
#endif

int fail(const QString &message)
{
    std::fprintf(stderr, "vendor-sim: %s\n", qPrintable(message));
    return 2;
}

}

int main(int argc, char *argv[])
{
    StopRequest stopRequest;

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vendor-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The local vendor: live quotes, backfill, end-of-day "
                                                    "archives, update archive and vendor database."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0 picks one)."),
                                        QStringLiteral("N"), QStringLiteral("8719"));
    const QCommandLineOption listenOption(QStringLiteral("listen"),
                                          QStringLiteral("Listen on this local IPv4 address instead of 127.0.0.1 "
                                                         "(tests in a network namespace of their own)."),
                                          QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption hostOption(QStringLiteral("host"),
                                        QStringLiteral("The host name the seeded account and update record point "
                                                       "at (default: the listen address)."),
                                        QStringLiteral("NAME"));
    const QCommandLineOption dbOption(QStringLiteral("db"),
                                      QStringLiteral("Seed this database first: sqlite:/abs/path.db or "
                                                     "mysql://USER:PASSWORD@HOST:PORT/NAME."),
                                      QStringLiteral("DB"));
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("MachineID of the demo account."),
                                        QStringLiteral("ID"));
    const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("SecureKey of the demo account."),
                                       QStringLiteral("KEY"));
    const QCommandLineOption versionOption(QStringLiteral("latest-version"),
                                           QStringLiteral("LatestVersionRT of the update record."),
                                           QStringLiteral("V"));
    const QCommandLineOption seedOnlyOption(QStringLiteral("seed-only"),
                                            QStringLiteral("Seed the database and exit."));
    const QCommandLineOption recordOption(QStringLiteral("record"),
                                          QStringLiteral("Append every request to FILE."), QStringLiteral("FILE"));
    const QCommandLineOption answersOption(QStringLiteral("answers"),
                                           QStringLiteral("Append a line to FILE as each answer leaves: its time, "
                                                          "endpoint, status, bytes, and when the request's head "
                                                          "and its whole had been read."),
                                           QStringLiteral("FILE"));
    const QCommandLineOption anySymbolOption(QStringLiteral("any-symbol"),
                                             QStringLiteral("Answer symbols outside the catalogue with made-up "
                                                            "quotes and bars."));
    const QCommandLineOption misbehaveOption(QStringLiteral("misbehave"),
                                             QStringLiteral("endpoint=mode[:times]; endpoint live, backfill, eod, "
                                                            "update or file; mode normal, error, hang, truncated, "
                                                            "garbage or huge. Repeatable."),
                                             QStringLiteral("DB"));
    const QCommandLineOption updateArchiveOption(QStringLiteral("update-archive"),
                                                 QStringLiteral("Serve FILE as the update archive (any "
                                                                "/update/<name>.zip)."),
                                                 QStringLiteral("FILE"));
    const QCommandLineOption outageOption(QStringLiteral("outage"),
                                          QStringLiteral("The live endpoint answers HTTP 500 from START seconds "
                                                         "after the start, for SECONDS seconds."),
                                          QStringLiteral("START:SECONDS"));
    parser.addOptions({portOption, listenOption, hostOption, dbOption, userOption, keyOption, versionOption, seedOnlyOption, recordOption,
                       answersOption, anySymbolOption, misbehaveOption, outageOption, updateArchiveOption});
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535)
        return fail(QStringLiteral("--port wants a number from 0 to 65535"));

    VendorSim::SeedOptions seed;
    seed.host = parser.isSet(hostOption) ? parser.value(hostOption) : parser.value(listenOption);
    if (parser.isSet(userOption))
        seed.userId = parser.value(userOption);
    if (parser.isSet(keyOption))
        seed.secureKey = parser.value(keyOption);
    if (parser.isSet(versionOption))
        seed.latestVersion = parser.value(versionOption);
    if (seed.userId.isEmpty())
        return fail(QStringLiteral("--user must not be empty"));

    struct Misbehaviour
    {
        QString endpoint;
        VendorSim::Mode mode;
        int times;
    };
    QList<Misbehaviour> misbehaviours;
    for (const QString &rule : parser.values(misbehaveOption)) {
        const int eq = rule.indexOf(QLatin1Char('='));
        const QString endpoint = rule.left(eq);
        QString modeText = rule.mid(eq + 1);
        int times = -1;
        const int colon = modeText.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            times = modeText.mid(colon + 1).toInt(&ok);
            if (!ok)
                return fail(QStringLiteral("bad count in --misbehave %1").arg(rule));
            modeText.truncate(colon);
        }
        VendorSim::Mode mode;
        static const QStringList endpoints = {QStringLiteral("live"), QStringLiteral("backfill"),
                                              QStringLiteral("eod"), QStringLiteral("update"),
                                              QStringLiteral("file")};
        if (eq <= 0 || !endpoints.contains(endpoint) || !VendorSim::parseMode(modeText, &mode))
            return fail(QStringLiteral("bad --misbehave %1 (want endpoint=mode[:times])").arg(rule));
        misbehaviours.append({endpoint, mode, times});
    }

    QByteArray updateArchive;
    if (parser.isSet(updateArchiveOption)) {
        QFile file(parser.value(updateArchiveOption));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
        updateArchive = file.readAll();
    }

    int outageStart = -1;
    int outageLength = 0;
    if (parser.isSet(outageOption)) {
        const QStringList parts = parser.value(outageOption).split(QLatin1Char(':'));
        bool startOk = false;
        bool lengthOk = false;
        if (parts.size() == 2) {
            outageStart = parts.at(0).toInt(&startOk);
            outageLength = parts.at(1).toInt(&lengthOk);
        }
        if (!startOk || !lengthOk || outageStart < 0 || outageLength <= 0)
            return fail(QStringLiteral("bad --outage %1 (want START:SECONDS)").arg(parser.value(outageOption)));
    }

    if (parser.isSet(seedOnlyOption)) {
        if (!parser.isSet(dbOption))
            return fail(QStringLiteral("--seed-only needs --db"));
        seed.port = quint16(port);
        QString error;
        if (!VendorSim::seedDatabase(parser.value(dbOption), seed, &error))
            return fail(QStringLiteral("seeding failed: %1").arg(error));
        std::printf("vendor-sim seeded %s\n", qPrintable(parser.value(dbOption)));
        return 0;
    }

    VendorSim::Server server;
    if (!server.start(quint16(port), parser.value(listenOption)))
        return fail(QStringLiteral("cannot listen on %1:%2").arg(parser.value(listenOption)).arg(port));
    server.setAccount(seed.userId, seed.secureKey);
    server.setAnySymbol(parser.isSet(anySymbolOption));
    // Nothing here reads them back; the record file is the program's memory of requests.
    server.setKeepRequests(false);
    for (const Misbehaviour &m : misbehaviours)
        server.misbehave(m.endpoint, m.mode, m.times);
    server.setUpdateArchive(updateArchive);

    QFile record;
    std::mutex recordMutex;
    if (parser.isSet(recordOption)) {
        record.setFileName(parser.value(recordOption));
        if (!record.open(QIODevice::WriteOnly | QIODevice::Append))
            return fail(QStringLiteral("cannot write %1: %2").arg(record.fileName(), record.errorString()));
        server.setRequestObserver([&record, &recordMutex](const VendorSim::Request &r) {
            const QString line = QDateTime::fromMSecsSinceEpoch(r.msecsSinceEpoch).toUTC().toString(Qt::ISODateWithMs)
                + QLatin1Char('\t') + r.endpoint + QLatin1Char('\t') + r.method + QLatin1Char('\t') + r.path
                + QLatin1Char('\t') + r.query + QLatin1Char('\n');
            std::lock_guard<std::mutex> lock(recordMutex);
            record.write(line.toUtf8());
            record.flush();
        });
    }

    QFile answers;
    if (parser.isSet(answersOption)) {
        answers.setFileName(parser.value(answersOption));
        if (!answers.open(QIODevice::WriteOnly | QIODevice::Append))
            return fail(QStringLiteral("cannot write %1: %2").arg(answers.fileName(), answers.errorString()));
        server.setAnsweredObserver([&answers, &recordMutex](const VendorSim::Answered &a) {
            const auto time = [](qint64 ms) {
                return ms > 0 ? QDateTime::fromMSecsSinceEpoch(ms).toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("-");
            };
            const QString line = time(a.msecsSinceEpoch) + QLatin1Char('\t') + a.endpoint + QLatin1Char('\t')
                + QString::number(a.status) + QLatin1Char('\t') + QString::number(a.bytes) + QLatin1Char('\t')
                + time(a.headMsecsSinceEpoch) + QLatin1Char('\t') + time(a.requestMsecsSinceEpoch) + QLatin1Char('\n');
            std::lock_guard<std::mutex> lock(recordMutex);
            answers.write(line.toUtf8());
            answers.flush();
        });
    }

    if (parser.isSet(dbOption)) {
        // The account points at this very simulator, so seed once the port is known.
        seed.port = server.port();
        QString error;
        if (!VendorSim::seedDatabase(parser.value(dbOption), seed, &error))
            return fail(QStringLiteral("seeding failed: %1").arg(error));
    }

    std::printf("vendor-sim listening on %s\n", qPrintable(server.hostPort()));
    std::fflush(stdout);

    // The outage runs beside the wait; it ends early when the program is told to stop.
    std::mutex outageMutex;
    std::condition_variable outageWake;
    bool stopping = false;
    std::thread outage;
    if (outageStart >= 0) {
        outage = std::thread([&] {
            std::unique_lock<std::mutex> lock(outageMutex);
            if (outageWake.wait_for(lock, std::chrono::seconds(outageStart), [&] { return stopping; }))
                return;
            server.misbehave(QStringLiteral("live"), VendorSim::Mode::HttpError);
            std::printf("vendor-sim live endpoint failing for %d s\n", outageLength);
            std::fflush(stdout);
            if (outageWake.wait_for(lock, std::chrono::seconds(outageLength), [&] { return stopping; }))
                return;
            server.misbehave(QStringLiteral("live"), VendorSim::Mode::Normal);
            std::printf("vendor-sim live endpoint answering again\n");
            std::fflush(stdout);
        });
    }

    stopRequest.wait();
    if (outage.joinable()) {
        {
            std::lock_guard<std::mutex> lock(outageMutex);
            stopping = true;
        }
        outageWake.notify_all();
        outage.join();
    }
    // Answers still being written are logged before the files go.
    server.stop();
    server.setRequestObserver(nullptr);
    server.setAnsweredObserver(nullptr);
    return 0;
}
