#include "app/config.h"

#include "platform/journal.h"

#include <QDir>
#include <QSysInfo>
#include <QUrl>

#include <memory>

namespace {

// The vendor's compiled-in database and hosts (documentation-range address: never a test target).
constexpr char VendorDbHost[] = "203.0.113.41";
constexpr int VendorDbPort = 3307;
constexpr char VendorDbName[] = "qvx4feed";
constexpr char VendorDbUser[] = "qvxclient";
constexpr char VendorDbPassword[] = "Qv7#pL2x!Rt9@mK4zW8$eN1^sB6&hJ3y";
constexpr char VendorBackfillServer[] = "203.0.113.42";
constexpr char ProbeHost[] = "www.google.com";
constexpr quint16 ProbePort = 80;

std::unique_ptr<Config> &slot()
{
    static std::unique_ptr<Config> config;
    return config;
}

QString machineUserId()
{
    const QByteArray id = QSysInfo::machineUniqueId();
    if (!id.isEmpty())
        return QString::fromLatin1(id);
    // A minimal system may have no machine id; the host name still tells machines apart.
    return QSysInfo::machineHostName();
}

}

const Config &Config::instance()
{
    if (!slot())
        slot().reset(new Config);
    return *slot();
}

void Config::reload()
{
    slot().reset(new Config);
}

Config::Config()
{
    const QString rootOverride = qEnvironmentVariable("QUORVIX_ROOT");
#if defined(Q_OS_WIN)
    const QString defaultRoot = QStringLiteral("C:/Quorvix");
#else
    const QString defaultRoot = QDir::homePath() + QStringLiteral("/Quorvix");
#endif
    m_root = QDir::fromNativeSeparators(rootOverride.isEmpty() ? defaultRoot : rootOverride);
    while (m_root.size() > 1 && m_root.endsWith(QLatin1Char('/')))
        m_root.chop(1);
    Platform::Journal::setFolder(m_root);

    m_database = {QStringLiteral("QMYSQL"), QString::fromLatin1(VendorDbHost), VendorDbPort,
                  QString::fromLatin1(VendorDbName), QString::fromLatin1(VendorDbUser),
                  QString::fromLatin1(VendorDbPassword)};
    const QString dbOverride = qEnvironmentVariable("QUORVIX_DB");
    if (!dbOverride.isEmpty()) {
        DatabaseParameters parsed;
        if (parseDatabase(dbOverride, &parsed))
            m_database = parsed;
        else
            qWarning("QUORVIX_DB is neither mysql://USER:PASSWORD@HOST:PORT/NAME nor sqlite:/path");
    }

    m_userId = qEnvironmentVariable("QUORVIX_USER_ID");
    if (m_userId.isEmpty())
        m_userId = machineUserId();

    m_backfillServer = qEnvironmentVariable("QUORVIX_BACKFILL_SERVER");
    if (m_backfillServer.isEmpty())
        m_backfillServer = QString::fromLatin1(VendorBackfillServer);

    m_probeHost = QString::fromLatin1(ProbeHost);
    m_probePort = ProbePort;
    const QString probe = qEnvironmentVariable("QUORVIX_PROBE");
    const int colon = probe.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool ok = false;
        const uint port = probe.mid(colon + 1).toUInt(&ok);
        if (ok && port <= 65535) {
            m_probeHost = probe.left(colon);
            m_probePort = quint16(port);
        }
    }

    bool restartOk = false;
    const int restartMs = qEnvironmentVariableIntValue("QUORVIX_RESTART_MS", &restartOk);
    if (restartOk && restartMs > 0)
        m_restartIntervalMs = restartMs;
}

QString Config::path(const QString &relative) const
{
    return m_root + QLatin1Char('/') + relative;
}

QString Config::nativePath(const QString &relative) const
{
    return QDir::toNativeSeparators(path(relative));
}

bool Config::parseDatabase(const QString &text, DatabaseParameters *parameters)
{
    if (text.startsWith(QLatin1String("sqlite:"))) {
        *parameters = {};
        parameters->driver = QStringLiteral("QSQLITE");
        parameters->databaseName = text.mid(7);
        return !parameters->databaseName.isEmpty();
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("mysql") || url.host().isEmpty())
        return false;
    *parameters = {};
    parameters->driver = QStringLiteral("QMYSQL");
    parameters->hostName = url.host();
    parameters->port = url.port(3306);
    parameters->databaseName = url.path().mid(1);
    parameters->userName = url.userName(QUrl::FullyDecoded);
    parameters->password = url.password(QUrl::FullyDecoded);
    return true;
}
