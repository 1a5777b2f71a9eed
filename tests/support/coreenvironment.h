#pragma once

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A private install folder and settings store for one test executable (or one test), with every
// outside service pointed at a closed loopback port. Needs nothing of the widgets library.
class CoreEnvironment
{
public:
    // Sets QUORVIX_ROOT, XDG_CONFIG_HOME, QUORVIX_USER_ID and a closed QUORVIX_PROBE, then reloads Config.
    explicit CoreEnvironment(const QString &userId = QStringLiteral("TEST-USER-1"));
    virtual ~CoreEnvironment();
    Q_DISABLE_COPY_MOVE(CoreEnvironment)

    [[nodiscard]] QString root() const;
    [[nodiscard]] QString configHome() const;
    // Lines of <root>/automation.log without their time column.
    [[nodiscard]] QStringList journal() const;
    void clearJournal() const;

    // The format files and database templates as an installation lays them.
    void layInstallFiles() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The local time zone half an hour off UTC's (India's) while it lives, where the system takes its
// zone from TZ (not on Windows): a time shown in UTC by mistake then differs from the local one.
class IndianTimeZone
{
public:
    IndianTimeZone();
    ~IndianTimeZone();
    Q_DISABLE_COPY_MOVE(IndianTimeZone)

private:
    QByteArray m_zone;
};

// A MariaDB server for tests: the test command starts one and names it in TICKVANE_TEST_MYSQL
// (mysql://USER:PASSWORD@127.0.0.1:PORT/). Empty when there is none.
namespace TestMariaDb {
[[nodiscard]] QString serverSpec();
// Creates (or empties) the database and returns its QUORVIX_DB text.
[[nodiscard]] QString createDatabase(const QString &name);
}
