#include "app/eventlog.h"

#include "app/config.h"
#include "app/installfolder.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Entry
{
    qint64 msecs;
    EventLog::Level level;
    QString subsystem;
    QString text;
};

}

struct EventLog::Private
{
    QString folder;
    // Guarded by g_buffer.
    std::vector<Entry> pending;
    int dropped = 0;
    bool stop = false;
    std::condition_variable wake;
    // Guarded by g_file.
    QDate prunedFor;
    std::thread writer;
};

namespace {

// The open log, its buffer, the clock and the capacity. Held only for an append or a swap.
std::mutex g_buffer;
// One writer at a time, so lines reach the file in buffer order; always taken before g_buffer.
std::mutex g_file;
EventLog::Private *g_open = nullptr;
EventLog::Clock g_clock;
int g_capacity = EventLog::DefaultCapacity;

std::atomic<QtMessageHandler> g_previousHandler{nullptr};
std::atomic<bool> g_handlerInstalled{false};
// Set while this thread writes the log: a Qt message raised by the writing itself is not logged
// again (no loop, no lock taken twice).
thread_local bool t_writing = false;

constexpr size_t ReservedLines = 256;

const QString FilePrefix = QStringLiteral("tickvane-");
const QString FileSuffix = QStringLiteral(".log");

// g_buffer held.
qint64 nowMsecs()
{
    return g_clock ? g_clock().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

QDateTime localTime(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
}

QString oneLine(QString text)
{
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1String("\r\n"), QLatin1String(" | "));
        text.replace(QLatin1Char('\n'), QLatin1String(" | "));
        text.replace(QLatin1Char('\r'), QLatin1String(" | "));
    }
    return text;
}

// Local time of a line. A conversion asks the system for the time zone each time, so the lines of
// one second share one.
struct LocalStamp
{
    QDate date;
    QTime time;
};

class LocalTimes
{
public:
    LocalStamp at(qint64 msecs)
    {
        const qint64 second = msecs >= 0 ? msecs / 1000 : -((999 - msecs) / 1000);
        if (second != m_second || !m_start.date.isValid()) {
            const QDateTime start = localTime(second * 1000);
            m_second = second;
            m_start = {start.date(), start.time()};
        }
        return {m_start.date, m_start.time.addMSecs(int(msecs - second * 1000))};
    }

private:
    qint64 m_second = 0;
    LocalStamp m_start;
};

void putNumber(QChar *&out, int value, int digits, char separator)
{
    for (int k = digits - 1; k >= 0; --k, value /= 10)
        out[k] = QChar(ushort('0' + value % 10));
    out += digits;
    *out++ = QLatin1Char(separator);
}

QString formatStamp(const LocalStamp &stamp, EventLog::Level level, const QString &subsystem, const QString &text)
{
    // "2026-12-07 10:15:02.345 "
    QString line(24, Qt::Uninitialized);
    QChar *out = line.data();
    putNumber(out, stamp.date.year(), 4, '-');
    putNumber(out, stamp.date.month(), 2, '-');
    putNumber(out, stamp.date.day(), 2, ' ');
    putNumber(out, stamp.time.hour(), 2, ':');
    putNumber(out, stamp.time.minute(), 2, ':');
    putNumber(out, stamp.time.second(), 2, '.');
    putNumber(out, stamp.time.msec(), 3, ' ');
    line += EventLog::levelName(level);
    line += QLatin1Char(' ');
    line += subsystem;
    line += QLatin1Char(' ');
    line += oneLine(EventLog::redacted(text));
    return line;
}

// Day files older than the kept days; other files of the folder are not ours to touch.
void prune(const QString &folder, const QDate &today)
{
    const QDate oldestKept = today.addDays(1 - EventLog::DaysKept);
    const QDir dir(folder);
    const QStringList names = dir.entryList({FilePrefix + QLatin1Char('*') + FileSuffix}, QDir::Files);
    for (const QString &name : names) {
        const QDate date = QDate::fromString(name.mid(FilePrefix.size(), 10), QStringLiteral("yyyy-MM-dd"));
        if (date.isValid() && date < oldestKept && name == EventLog::fileName(date))
            QFile::remove(dir.filePath(name));
    }
}

bool appendToFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Text mode: CR LF on Windows, where the trader reads it in Notepad.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    const qint64 sizeBefore = file.isSequential() ? -1 : file.size();
    if (file.write(bytes) == bytes.size() && file.flush())
        return true;
    // A batch cut short (disk full) is taken back, so that the retry does not write it twice.
    if (sizeBefore >= 0)
        file.resize(sizeBefore);
    return false;
}

// g_file held. Writes the buffered lines of d, grouped by day; what cannot be written goes back to
// the front of the buffer for the next try.
bool writePending(EventLog::Private *d)
{
    // The buffer left behind has room again: the next appends allocate nothing.
    std::vector<Entry> batch;
    batch.reserve(ReservedLines);
    int dropped = 0;
    qint64 now = 0;
    {
        std::lock_guard<std::mutex> lock(g_buffer);
        batch.swap(d->pending);
        dropped = d->dropped;
        d->dropped = 0;
        if (dropped > 0)
            now = nowMsecs();
    }
    if (batch.empty() && dropped == 0)
        return true;

    t_writing = true;
    QDir().mkpath(d->folder);
    const auto writeDay = [d](const QDate &date, const QByteArray &bytes) {
        // The first line of a new day starts its file and retires the oldest one.
        if (!d->prunedFor.isValid() || date > d->prunedFor) {
            prune(d->folder, date);
            d->prunedFor = date;
        }
        return appendToFile(d->folder + QLatin1Char('/') + EventLog::fileName(date), bytes);
    };

    LocalTimes times;
    size_t written = 0;
    bool ok = true;
    while (ok && written < batch.size()) {
        const QDate date = times.at(batch[written].msecs).date;
        QByteArray bytes;
        size_t end = written;
        for (; end < batch.size(); ++end) {
            const Entry &entry = batch[end];
            const LocalStamp stamp = times.at(entry.msecs);
            if (stamp.date != date)
                break;
            bytes += formatStamp(stamp, entry.level, entry.subsystem, entry.text).toUtf8();
            bytes += '\n';
        }
        ok = writeDay(date, bytes);
        if (ok)
            written = end;
    }
    if (ok && dropped > 0) {
        const QDateTime time = localTime(now);
        const QString note = QStringLiteral("%1 log lines dropped").arg(dropped);
        ok = writeDay(time.date(), EventLog::formatLine(time, EventLog::Level::Warning, QStringLiteral("log"), note)
                                           .toUtf8() + '\n');
        if (ok)
            dropped = 0;
    }
    t_writing = false;

    if (!ok) {
        std::lock_guard<std::mutex> lock(g_buffer);
        batch.erase(batch.begin(), batch.begin() + std::ptrdiff_t(written));
        std::move(d->pending.begin(), d->pending.end(), std::back_inserter(batch));
        d->pending.swap(batch);
        // The oldest lines tell how the trouble began; the newest beyond the bound are counted.
        if (d->pending.size() > size_t(g_capacity)) {
            d->dropped += int(d->pending.size() - size_t(g_capacity));
            d->pending.resize(size_t(g_capacity));
        }
        d->dropped += dropped;
    }
    return ok;
}

void writerLoop(EventLog::Private *d)
{
    std::unique_lock<std::mutex> lock(g_buffer);
    while (!d->stop) {
        d->wake.wait(lock, [d] { return d->stop || !d->pending.empty() || d->dropped > 0; });
        // The lines of the next moments join this write.
        d->wake.wait_for(lock, std::chrono::milliseconds(EventLog::FlushIntervalMs), [d] { return d->stop; });
        if (d->stop)
            break;
        lock.unlock();
        bool written = false;
        {
            std::lock_guard<std::mutex> fileLock(g_file);
            written = writePending(d);
        }
        lock.lock();
        if (!written)
            d->wake.wait_for(lock, std::chrono::milliseconds(EventLog::RetryIntervalMs), [d] { return d->stop; });
    }
}

// A process end through exit() skips the log's destructor; its last lines still reach the file.
void flushAtExit()
{
    EventLog::flush();
}

EventLog::Level levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return EventLog::Level::Debug;
    case QtInfoMsg:
        return EventLog::Level::Info;
    case QtWarningMsg:
        return EventLog::Level::Warning;
    case QtCriticalMsg:
    case QtFatalMsg:
        break;
    }
    return EventLog::Level::Error;
}

void routeQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!t_writing) {
        QString text = message;
        if (context.category && qstrcmp(context.category, "default") != 0)
            text = QLatin1String(context.category) + QLatin1String(": ") + text;
        if (type == QtFatalMsg)
            text.prepend(QLatin1String("fatal: "));
        EventLog::write(levelOf(type), QStringLiteral("qt"), text);
        // Qt ends the process right after the handlers.
        if (type == QtFatalMsg)
            EventLog::flush();
    }
    if (const QtMessageHandler previous = g_previousHandler.load())
        previous(type, context, message);
}

}

EventLog::EventLog(const QString &folder)
    : d(std::make_unique<Private>())
{
    d->folder = QDir::fromNativeSeparators(folder.isEmpty() ? Config::instance().path(InstallFolder::LogFolder)
                                                            : folder);
    d->pending.reserve(ReservedLines);
    QDate today;
    {
        std::lock_guard<std::mutex> lock(g_buffer);
        today = localTime(nowMsecs()).date();
    }
    {
        std::lock_guard<std::mutex> fileLock(g_file);
        prune(d->folder, today);
        d->prunedFor = today;
        std::lock_guard<std::mutex> lock(g_buffer);
        g_open = d.get();
    }
    d->writer = std::thread(writerLoop, d.get());

    static std::once_flag exitHook;
    std::call_once(exitHook, [] { std::atexit(flushAtExit); });
}

EventLog::~EventLog()
{
    {
        std::lock_guard<std::mutex> fileLock(g_file);
        std::lock_guard<std::mutex> lock(g_buffer);
        if (g_open == d.get())
            g_open = nullptr;
        d->stop = true;
        d->wake.notify_one();
    }
    d->writer.join();
    std::lock_guard<std::mutex> fileLock(g_file);
    writePending(d.get());
}

void EventLog::info(const QString &subsystem, const QString &text)
{
    write(Level::Info, subsystem, text);
}

void EventLog::warning(const QString &subsystem, const QString &text)
{
    write(Level::Warning, subsystem, text);
}

void EventLog::error(const QString &subsystem, const QString &text)
{
    write(Level::Error, subsystem, text);
}

void EventLog::write(Level level, const QString &subsystem, const QString &text)
{
    std::lock_guard<std::mutex> lock(g_buffer);
    Private *d = g_open;
    if (!d)
        return;
    if (d->pending.size() >= size_t(g_capacity)) {
        ++d->dropped;
        return;
    }
    d->pending.push_back({nowMsecs(), level, subsystem, text});
    if (d->pending.size() == 1)
        d->wake.notify_one();
}

bool EventLog::flush()
{
    // The open log cannot be closed while g_file is held.
    std::lock_guard<std::mutex> fileLock(g_file);
    Private *d = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_buffer);
        d = g_open;
    }
    return d ? writePending(d) : true;
}

int EventLog::droppedLines()
{
    std::lock_guard<std::mutex> lock(g_buffer);
    return g_open ? g_open->dropped : 0;
}

QString EventLog::folder()
{
    {
        std::lock_guard<std::mutex> lock(g_buffer);
        if (g_open)
            return g_open->folder;
    }
    return Config::instance().path(InstallFolder::LogFolder);
}

QString EventLog::fileName(const QDate &date)
{
    return FilePrefix + QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day()) + FileSuffix;
}

QString EventLog::formatLine(const QDateTime &time, Level level, const QString &subsystem, const QString &text)
{
    return formatStamp({time.date(), time.time()}, level, subsystem, text);
}

QString EventLog::levelName(Level level)
{
    switch (level) {
    case Level::Debug:
        return QStringLiteral("DEBUG");
    case Level::Info:
        return QStringLiteral("INFO");
    case Level::Warning:
        return QStringLiteral("WARN");
    case Level::Error:
        break;
    }
    return QStringLiteral("ERROR");
}

namespace {

// "scheme://user:password@host": the password written as "***".
QString redactedUserInfo(const QString &text)
{
    int at = text.indexOf(QLatin1String("://"));
    if (at < 0)
        return text;
    QString result = text;
    while (at >= 0) {
        const int start = at + 3;
        int end = start;
        int colon = -1;
        // The authority ends at the path, the query, white space or the end.
        while (end < result.size() && result.at(end) != QLatin1Char('/') && result.at(end) != QLatin1Char('?')
               && result.at(end) != QLatin1Char('@') && !result.at(end).isSpace()) {
            if (colon < 0 && result.at(end) == QLatin1Char(':'))
                colon = end;
            ++end;
        }
        if (end < result.size() && result.at(end) == QLatin1Char('@') && colon >= 0) {
            result.replace(colon + 1, end - colon - 1, QStringLiteral("***"));
            end = colon + 4;
        }
        at = result.indexOf(QLatin1String("://"), end);
    }
    return result;
}

}

QString EventLog::redacted(const QString &text)
{
    const QChar *data = text.constData();
    const int size = text.size();
    // Case-insensitive match of ASCII letters and digits at i.
    const auto matches = [data, size](int i, const char *word) {
        for (; *word; ++i, ++word) {
            if (i >= size || (data[i].unicode() | 0x20) != (uchar(*word) | 0x20))
                return false;
        }
        return true;
    };

    QString result;
    int copied = 0;
    for (int i = 0; i + 4 < size; ++i) {
        // The key as the request carries it ("hash="), or percent-encoded inside another address or a
        // form body ("hash%3D", whose value also ends at an encoded '&').
        if ((data[i].unicode() | 0x20) != 'h' || !matches(i + 1, "ash"))
            continue;
        const bool encoded = matches(i + 4, "%3d");
        if (!encoded && data[i + 4] != QLatin1Char('='))
            continue;
        const int valueStart = i + (encoded ? 7 : 5);
        int end = valueStart;
        while (end < size && data[end] != QLatin1Char('&') && !data[end].isSpace() && !(encoded && matches(end, "%26")))
            ++end;
        result.append(data + copied, valueStart - copied);
        result += QLatin1String("***");
        copied = end;
        i = end - 1;
    }
    if (copied == 0)
        return redactedUserInfo(text);
    result.append(data + copied, size - copied);
    return redactedUserInfo(result);
}

QString EventLog::redacted(const QUrl &url)
{
    return redacted(url.toString(QUrl::RemovePassword));
}

void EventLog::setClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(g_buffer);
    g_clock = std::move(clock);
}

void EventLog::setCapacity(int lines)
{
    std::lock_guard<std::mutex> lock(g_buffer);
    g_capacity = qMax(1, lines);
}

void EventLog::installMessageHandler()
{
    if (g_handlerInstalled.exchange(true))
        return;
    g_previousHandler = qInstallMessageHandler(routeQtMessage);
}

void EventLog::uninstallMessageHandler()
{
    if (!g_handlerInstalled)
        return;
    const QtMessageHandler current = qInstallMessageHandler(g_previousHandler.load());
    if (current != routeQtMessage) {
        // Someone chained after us: their handler stays, and so does ours behind it.
        qInstallMessageHandler(current);
        return;
    }
    g_handlerInstalled = false;
}
