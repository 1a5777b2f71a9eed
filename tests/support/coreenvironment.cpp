#include "support/coreenvironment.h"

#include "app/config.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

#include <time.h>

IndianTimeZone::IndianTimeZone()
    : m_zone(qgetenv("TZ"))
{
#if defined(Q_OS_UNIX)
    qputenv("TZ", "IST-5:30");
    tzset();
#endif
}

IndianTimeZone::~IndianTimeZone()
{
#if defined(Q_OS_UNIX)
    if (m_zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", m_zone);
    tzset();
#endif
}

CoreEnvironment::CoreEnvironment(const QString &userId)
    : m_dir(std::make_unique<QTemporaryDir>())
{
    QDir(m_dir->path()).mkpath(QStringLiteral("root"));
    QDir(m_dir->path()).mkpath(QStringLiteral("config"));
    qputenv("QUORVIX_ROOT", root().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("QUORVIX_USER_ID", userId.toUtf8());
    // Port 1 on loopback is closed: the probe fails fast and never leaves the machine.
    qputenv("QUORVIX_PROBE", "127.0.0.1:1");
    // A test that names no database must never reach the compiled-in vendor server.
    if (qEnvironmentVariableIsEmpty("QUORVIX_DB"))
        qputenv("QUORVIX_DB", "mysql://nobody:none@127.0.0.1:1/none");
    if (qEnvironmentVariableIsEmpty("QUORVIX_BACKFILL_SERVER"))
        qputenv("QUORVIX_BACKFILL_SERVER", "127.0.0.1:1");
    Config::reload();
}

CoreEnvironment::~CoreEnvironment() = default;

QString CoreEnvironment::root() const
{
    return m_dir->path() + QStringLiteral("/root");
}

QString CoreEnvironment::configHome() const
{
    return m_dir->path() + QStringLiteral("/config");
}

QStringList CoreEnvironment::journal() const
{
    QStringList lines;
    QFile file(root() + QStringLiteral("/automation.log"));
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    const QList<QByteArray> raw = file.readAll().split('\n');
    for (const QByteArray &line : raw) {
        if (line.isEmpty())
            continue;
        const int tab = line.indexOf('\t');
        lines << QString::fromUtf8(tab >= 0 ? line.mid(tab + 1) : line);
    }
    return lines;
}

void CoreEnvironment::clearJournal() const
{
    QFile::remove(root() + QStringLiteral("/automation.log"));
}

void CoreEnvironment::layInstallFiles() const
{
    const QString install = qEnvironmentVariable("TICKVANE_SOURCE") + QStringLiteral("/install");
    QDirIterator it(install, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = root() + source.mid(install.size());
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(source, target);
    }
}

namespace TestMariaDb {

QString serverSpec()
{
    return qEnvironmentVariable("TICKVANE_TEST_MYSQL");
}

QString createDatabase(const QString &name)
{
    const QUrl server(serverSpec());
    if (!server.isValid() || server.host().isEmpty())
        return {};
    const QString connection = QStringLiteral("admin-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
        db.setHostName(server.host());
        db.setPort(server.port(3306));
        db.setUserName(server.userName());
        db.setPassword(server.password());
        if (!db.open()) {
            qWarning() << "MariaDB for tests not reachable:" << db.lastError().text();
            return {};
        }
        QSqlQuery q(db);
        q.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(name));
        q.exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(name));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    QUrl target = server;
    target.setPath(QLatin1Char('/') + name);
    return target.toString();
}

}
