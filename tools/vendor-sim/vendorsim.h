#pragma once

#include "app/version.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

// The local vendor: its database seeding and its HTTP services on 127.0.0.1, usable in-process by
// tests and benchmarks, and wrapped by the vendor-sim program.
namespace VendorSim {

// Paths the seeded account points at (the account stores host:port + these paths).
inline const QString LivePathGet = QStringLiteral("/rt/live");
inline const QString LivePathPost = QStringLiteral("/rt/livepost");
inline const QString BackfillPath = QStringLiteral("/rt/backfill");
// End-of-day archives: /backfillS21/e/<serverDate>/<oneDayPath>/<FEED>-<N>.zip
// Update archive:      /update/<name>.zip

struct SeedOptions
{
    QString userId = QStringLiteral("DEMO-USER");      // MachineID of the demo account
    QString secureKey = QStringLiteral("demo-key-7f3a");
    QString feeds = QStringLiteral("CASH,FUTURE,OPTION,COMM,CURR,SPOT,AgriComm");
    QString message = QStringLiteral("Welcome to Tickvane. Markets open 09:15 IST.");
    QString latestVersion = QStringLiteral(TICKVANE_VERSION);  // no update offered by default
    QString latestPath;                                  // default http://host:port/update/Tickvane-4.10.zip
    QString serverDate = QStringLiteral("07122026");
    QString oneDayPath = QStringLiteral("day");
    QString fiveDayPath = QStringLiteral("five");
    QString supportLink = QStringLiteral("http://127.0.0.1/support");
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;                                    // the simulator's port
    bool withAccount = true;                             // false: no row for userId
};

// Creates the vendor tables (dropping old ones) and seeds them. dbSpec has QUORVIX_DB's form:
// "sqlite:/abs/path.db" or "mysql://USER:PASSWORD@HOST:PORT/NAME".
bool seedDatabase(const QString &dbSpec, const SeedOptions &options, QString *error = nullptr);

// The symbols of the seeded catalogue for one exchange name, in ascending order.
QList<QString> catalogue(const QString &exchange);

// A zip archive (stored, no compression) with the entry names written verbatim.
QByteArray makeZip(const QList<QPair<QString, QByteArray>> &entries);

struct Request
{
    QString method;     // "GET" or "POST"
    QString path;
    QString query;      // raw query text of a GET, or the form body of a POST
    QString endpoint;   // "live", "backfill", "eod", "update", "file" or "other"
    qint64 msecsSinceEpoch = 0;
};

// One answer, as it has left for the client.
struct Answered
{
    QString endpoint;
    int status = 0;
    qint64 bytes = 0;   // body bytes (0 for streamed answers)
    qint64 msecsSinceEpoch = 0;
    // When the request's head had been read (a body may still have been on its way), and when
    // all of it had: the time a request took to come over shows apart from the answer's.
    qint64 headMsecsSinceEpoch = 0;
    qint64 requestMsecsSinceEpoch = 0;
};

enum class Mode {
    Normal,
    HttpError,   // 500
    Hang,        // answers after 120 s (longer than any watchdog)
    Truncated,   // announces more bytes than it sends
    Garbage,     // random bytes with NUL bytes
    Huge         // a valid but very large body (about 20 MB)
};

// "Normal", "HttpError", "Hang", "Truncated", "Garbage", "Huge" (case-insensitive; "error" and
// "500" also mean HttpError). False for anything else.
bool parseMode(const QString &name, Mode *mode);

class Server
{
public:
    Server();
    ~Server();

    // Listens on 127.0.0.1 unless a test names another local address (an IPv4 one); 0 picks a
    // free port. Serves on its own threads.
    bool start(quint16 port = 0, const QString &address = QStringLiteral("127.0.0.1"));
    void stop();
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] QString hostPort() const; // "127.0.0.1:PORT""

    // The uid and hash the live and backfill endpoints accept.
    void setAccount(const QString &userId, const QString &secureKey);
    // endpoint: "live", "backfill", "eod", "update", "file"; times < 0 means until reset.
    void misbehave(const QString &endpoint, Mode mode, int times = -1);
    // Serves these bytes at this path (GET), overriding generated content.
    void setFile(const QString &path, const QByteArray &body);
    // Serves these bytes for every update archive (/update/<name>.zip) no setFile() names; empty
    // bytes bring the generated archive back.
    void setUpdateArchive(const QByteArray &archive);

    [[nodiscard]] QList<Request> requests() const;
    // Only the requests of one endpoint, in arrival order.
    [[nodiscard]] QList<Request> requests(const QString &endpoint) const;
    void clearRequests();
    // Called on a server thread for every request as it is recorded (the program's --record).
    void setRequestObserver(std::function<void(const Request &)> observer);
    // Called on a server thread once an answer has been written (the program's --answers).
    void setAnsweredObserver(std::function<void(const Answered &)> observer);
    // Live and backfill answer symbols outside the catalogue too, as exchange CASH.
    void setAnySymbol(bool any);
    // Off: requests() stays empty, so thousands of large requests do not pile up in memory.
    void setKeepRequests(bool keep);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}
