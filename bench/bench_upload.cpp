// Uploading a 500 MB file to a discarding loopback server, against the curl command-line
// program sending the same file to the same server in the same run. Reports the time
// ratio (ours / curl) and how far the process's peak memory rose above idle during our
// uploads.
#include "core/upload/UploadClient.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr qint64 kFileSize = 500LL * 1024 * 1024;

// Accepts one request at a time, throws the body away and answers success.
class SinkServer
{
  public:
    // Binding to port 0 on loopback lets the kernel pick a free port, which getsockname reads back
    // into m_port; the backlog of 4 lets curl's and our connections wait while one connection is
    // being served.
    SinkServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_fd, 4);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // The server thread starts only once m_fd and m_port are set, so url() is usable as soon
        // as the constructor returns.
        m_thread = std::thread([this] { run(); });
    }
    ~SinkServer()
    {
        // run() checks m_stop between poll timeouts of 50 ms, so join waits at most about that
        // long plus any connection being drained; m_fd is closed only after the thread has stopped
        // using it.
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

  private:
    void run()
    {
        // One 1 MiB buffer is reused for every read on every connection.
        std::vector<char> buffer(1 << 20);
        while (!m_stop) {
            // Polling with a timeout instead of blocking in accept is what lets the loop see
            // m_stop.
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            std::string head;
            // expected stays -1 until the blank line ending the header is found; then it holds
            // Content-Length (0 when the header has none), and got counts body bytes only.
            long long expected = -1, got = 0;
            ssize_t n;
            while ((n = ::recv(c, buffer.data(), buffer.size(), 0)) > 0) {
                if (expected < 0) {
                    // A header split over several reads is collected here until "\r\n\r\n" shows
                    // up.
                    head.append(buffer.data(), static_cast<size_t>(n));
                    const size_t end = head.find("\r\n\r\n");
                    if (end == std::string::npos)
                        continue;
                    // Lowercasing makes the header match case-insensitive; stoll skips the spaces
                    // after the 15 characters of "content-length:", so "Content-Length: 5000"
                    // gives 5000.
                    std::string lower = head.substr(0, end);
                    for (char &ch : lower)
                        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                    const size_t cl = lower.find("content-length:");
                    expected = cl == std::string::npos ? 0 : std::stoll(lower.substr(cl + 15));
                    // Body bytes that came in the same read as the header: for a 200-byte read
                    // whose header ends at offset 150, that is 200 − 150 − 4 = 46.
                    got = static_cast<long long>(head.size() - end - 4);
                } else {
                    got += n;
                }
                // With no Content-Length, expected is 0 and the read stops right after the header.
                if (got >= expected)
                    break;
            }
            // The body {"code":"0"} is 12 bytes, matching its Content-Length; sizeof reply − 1
            // leaves out the string's terminating NUL.
            static const char reply[] =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\n"
                "Connection: close\r\n\r\n{\"code\":\"0\"}";
            ::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
            ::shutdown(c, SHUT_WR);
            // After its own write side is shut, the server reads until the client closes, so the
            // client gets the whole reply; closing a socket with unread incoming data can reset
            // the connection.
            while (::recv(c, buffer.data(), buffer.size(), 0) > 0) {
            }
            ::close(c);
        }
    }

    int m_fd = -1;
    quint16 m_port = 0;
    // Atomic because the destructor's thread writes it while the server thread reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Reads a line such as "VmRSS:   1024 kB" and returns 1024: stol skips the spaces and stops at "
// kB". Returns 0 when no line starts with the field name and a colon.
long statusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return 0;
}

void resetPeakMemory()
{
    // On Linux, writing 5 to clear_refs resets the process's peak resident size (VmHWM) to its
    // current size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

QString makeFile(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("ABCDEF0123456789ABCDEF0123456789.pdf"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, Qt::Uninitialized);
    // A fixed seed makes every run upload the same random bytes.
    QRandomGenerator rng(1);
    for (qint64 written = 0; written < kFileSize; written += block.size()) {
        // fillRange counts 32-bit words: a 1 MiB block takes 262,144 of them, and 500 blocks make
        // kFileSize.
        rng.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        f.write(block);
    }
    return path;
}

void BM_Upload500MB(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = makeFile(dir);
    SinkServer server;
    dz::UploadClient dm;
    dm.setHost(server.url());
    dm.setDocId(QStringLiteral("1"));
    dm.setSessionId(QStringLiteral("bench"));
    int lastPercent = 0;
    long progressEvents = 0;
    dm.setSendProgressHandler([&](int per) {
        lastPercent = per;
        ++progressEvents;
    });

    double ours = 0, reference = 0;
    long peakOverIdleKb = 0;
    // Each iteration runs curl first, then our upload, on the same server and file; "-F
    // files=@path" sends the file as a multipart form field, and the reply goes to /dev/null.
    for (auto _ : state) {
        QProcess curl;
        QElapsedTimer clock;
        clock.start();
        curl.start(QStringLiteral("curl"), {"-s", "-o", "/dev/null", "-F", "files=@" + file,
                                            server.url() + QStringLiteral("/FileUploadAction.do")});
        curl.waitForFinished(-1);
        reference += clock.nsecsElapsed() / 1e9;
        if (curl.exitCode() != 0)
            state.SkipWithError("curl failed");

        // The idle size is sampled and the peak reset just before our upload, so VmHWM minus idle
        // is how far memory rose during that upload alone.
        const long idleKb = statusKb("VmRSS");
        resetPeakMemory();
        clock.restart();
        dm.uploadFile(file);
        const double seconds = clock.nsecsElapsed() / 1e9;
        ours += seconds;
        // With manual time, only our upload counts as the iteration's time; curl's time appears
        // only in the counters.
        state.SetIterationTime(seconds);
        peakOverIdleKb = std::max(peakOverIdleKb, statusKb("VmHWM") - idleKb);
    }
    // Only the last value reported, from the final iteration, is checked.
    if (lastPercent != 100)
        state.SkipWithError("progress did not reach 100");
    // The ratio divides summed times, which over equal iteration counts is the ratio of the mean
    // times.
    state.counters["ratio_vs_curl"] = ours / reference;
    state.counters["curl_s"] = reference / static_cast<double>(state.iterations());
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["progress_events"] =
        static_cast<double>(progressEvents) / static_cast<double>(state.iterations());
    state.counters["peak_over_idle_MB"] = static_cast<double>(peakOverIdleKb) / 1024.0;
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_Upload500MB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets QGuiApplication start without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
