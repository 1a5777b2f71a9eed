#pragma once

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A private install folder and settings store for one test executable (or one test), with the
// outside effects caught: information boxes and process ends are recorded instead of shown or done,
// pauses and the start-up splash take no time.
class TestEnvironment
{
public:
    // Sets QUORVIX_ROOT, XDG_CONFIG_HOME, QUORVIX_USER_ID and a closed QUORVIX_PROBE, then reloads Config.
    explicit TestEnvironment(const QString &userId = QStringLiteral("TEST-USER-1"));
    ~TestEnvironment();

    [[nodiscard]] QString root() const;
    [[nodiscard]] QString configHome() const;
    // Lines of <root>/automation.log without their time column.
    [[nodiscard]] QStringList journal() const;
    void clearJournal() const;

    // Recorded information boxes as "title|text", and requested exit codes.
    QStringList boxes;
    QList<int> exits;

    // The format files and database templates as an installation lays them.
    void layInstallFiles() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A MariaDB server for tests: the test command starts one and names it in TICKVANE_TEST_MYSQL
// (mysql://USER:PASSWORD@127.0.0.1:PORT/). Empty when there is none.
namespace TestMariaDb {
[[nodiscard]] QString serverSpec();
// Creates (or empties) the database and returns its QUORVIX_DB text.
[[nodiscard]] QString createDatabase(const QString &name);
}
