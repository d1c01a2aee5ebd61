#include "core/scan/SaneSource.h"

#include "core/common/Error.h"
#include "core/common/LongOperation.h"
#include "core/scan/ResolutionAdjust.h"
#include "core/scan/SaneDevice.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSet>
#include <QTimer>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>

namespace dz
{

void putSetting(ScanSettings &settings, const QByteArray &name, const QVariant &value)
{
    for (ScanSetting &s : settings) {
        if (s.name == name) {
            s.value = value;
            return;
        }
    }
    settings.append({name, value});
}

bool isFeederSource(const QString &sourceValue)
{
    const QString v = sourceValue.toLower();
    return v.contains(QLatin1String("adf")) || v.contains(QLatin1String("feeder")) ||
           v.contains(QLatin1String("automatic document")) || v.contains(QLatin1String("duplex"));
}

namespace
{

bool sameValue(const SaneOption &o, const QVariant &v)
{
    if (!o.value.isValid())
        return false;
    switch (o.type) {
    case SaneOption::Type::Bool:
        return o.value.toBool() == v.toBool();
    case SaneOption::Type::Int:
        return o.value.toInt() == qRound(v.toDouble());
    case SaneOption::Type::Fixed:
        return qAbs(o.value.toDouble() - v.toDouble()) < 1e-4;
    case SaneOption::Type::String:
        return o.value.toString() == v.toString();
    default:
        return false;
    }
}

} // namespace

void applyScanSettings(SaneDevice &device, const ScanSettings &settings, ScanSettings *refused)
{
    QSet<int> done;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < settings.size(); ++i) {
            if (done.contains(i))
                continue;
            const SaneOption *o = device.option(settings[i].name);
            if (!o || !o->isSettable())
                continue;
            done.insert(i);
            if (sameValue(*o, settings[i].value))
                continue;
            if (!refused) {
                device.setOption(settings[i].name, settings[i].value);
                continue;
            }
            try {
                device.setOption(settings[i].name, settings[i].value);
            } catch (const Error &) {
                refused->append(settings[i]);
            }
        }
    }
}

SaneRunResult runSaneScan(SaneDevice &device, bool feeder, const CancelFlag &cancel,
                          const std::function<void(int, int)> &progress,
                          const std::function<bool(AcquiredPage &&)> &deliver)
{
    SaneRunResult run;
    for (;;) {
        const int page = run.pages + 1;
        if (progress)
            progress(page, 0);
        SaneFrameResult r = device.readPage(cancel, [&](int percent) {
            if (progress)
                progress(page, percent);
        });
        if (r.end != SaneEnd::Good) {
            run.end = r.end;
            run.reason = r.reason;
            break;
        }
        AcquiredPage acquired{std::move(r.image), device.resolutionX(), device.resolutionY(), {}};
        acquired = adjustResolution(std::move(acquired));
        ++run.pages;
        if (!deliver(std::move(acquired))) {
            run.end = SaneEnd::Failed;
            break;
        }
        if (!feeder)
            break;
    }
    // A batch ends with a cancel, whether it ended well or not.
    device.cancel();
    return run;
}

namespace
{

// What the reading thread shares with the window's thread. Shared, so that a thread stuck
// in a device call can be left behind with everything it still uses.
struct Reading {
    std::unique_ptr<SaneDevice> device;
    CancelFlag cancel; // polled by the reading thread
    std::atomic<bool> finished{false};
    SaneRunResult run;          // once finished
    std::exception_ptr failure; // once finished
    // The window's thread only: it stopped waiting for the reading thread, and what it
    // waits in meanwhile.
    bool abandoned = false;
    QEventLoop *waiting = nullptr;
};

class SaneSource : public AcquireSource
{
  public:
    SaneSource(SaneDeviceInfo info, std::shared_ptr<RememberedScanSettings> remembered,
               std::chrono::milliseconds answerTime)
        : m_info(std::move(info)), m_remembered(std::move(remembered)), m_answerTime(answerTime)
    {
    }
    QString kind() const override { return SaneSourceKind::kindId(); }
    QString device() const override { return m_info.name; }
    QString label() const override { return m_info.label(); }

    AcquireOutcome acquire(AcquireUi &ui, const DeliverFn &deliver, CancelFlag &cancel) override
    {
        AcquireOutcome outcome;
        // Opening a network scanner may take seconds: keep the window alive meanwhile.
        std::unique_ptr<SaneDevice> device =
            runWhilePumping([name = m_info.name] { return std::make_unique<SaneDevice>(name); });

        // Settings remembered from an earlier scan that the device now refuses (a feeder
        // detached, a mode gone) are reset to the device's values, and the operator sees
        // the dialog as usual instead of every later scan failing.
        ScanSettings settings = m_remembered->value(m_info.name);
        ScanSettings refused;
        applyScanSettings(*device, settings, &refused);
        for (const ScanSetting &r : std::as_const(refused))
            settings.removeAll(r);
        SaneDevice *open = device.get();
        const AcquireUi::OptionsProbe probe = [open](const ScanSettings &trial) {
            try {
                applyScanSettings(*open, trial);
            } catch (const std::exception &) {
                // A value the device refuses stays the operator's to change; the options
                // are shown as the device has them.
            }
            return open->options();
        };
        if (!ui.editScanSettings(label(), device->options(), probe, settings)) {
            outcome.status = AcquireOutcome::Cancelled;
            return outcome;
        }
        applyScanSettings(*device, settings);
        (*m_remembered)[m_info.name] = settings;
        const AfterScan after = afterScanOf(settings);

        const SaneOption *source = device->option("source");
        const bool feeder = source && source->isActive() && isFeederSource(source->value.toString());

        auto reading = std::make_shared<Reading>();
        reading->device = std::move(device);
        std::unique_ptr<AcquireProgress> display = ui.beginProgress(label(), [&cancel, reading] {
            cancel.cancel();
            reading->cancel.cancel();
        });
        AcquireProgress *shown = display.get();
        QString deliveryError;
        // The reading thread's calls to this thread. Whichever side lets go last deletes it,
        // on this thread.
        const std::shared_ptr<QueuedCalls> calls(new QueuedCalls, [](QueuedCalls *c) { c->deleteLater(); });
        // Calls that arrive after this thread stopped waiting touch nothing of this function.
        const auto progress = [calls, reading, shown](int page, int percent) {
            calls->post([reading, shown, page, percent] {
                if (!reading->abandoned)
                    shown->setStatus(page, percent);
            });
        };
        // Each page goes to the caller on the user-interface thread, and the device is read
        // on only when the caller has it: one page in memory at a time.
        const auto handOver = [calls, reading, after, to = &deliver,
                               error = &deliveryError](AcquiredPage &&page) {
            page.after = after;
            bool ok = false;
            calls->call([&] {
                if (reading->abandoned)
                    return;
                try {
                    (*to)(std::move(page));
                    ok = true;
                } catch (const std::exception &e) {
                    *error = errorText(e);
                }
            });
            return ok;
        };
        std::thread reader([reading, calls, feeder, progress, handOver] {
            try {
                reading->run = runSaneScan(*reading->device, feeder, reading->cancel, progress, handOver);
            } catch (...) {
                reading->failure = std::current_exception();
            }
            reading->device->close();
            reading->finished = true;
            calls->post([reading] {
                if (reading->waiting)
                    reading->waiting->quit();
            });
        });

        if (!waitForReading(*reading, cancel)) {
            // The device did not answer: the thread stays inside its call with the device.
            reading->abandoned = true;
            reader.detach();
            SaneLibrary::instance().leaveCallRunning();
            display.reset();
            outcome.status = AcquireOutcome::Failed;
            outcome.message = QStringLiteral("扫描失败：扫描仪没有响应");
            outcome.notAnswering = true;
            return outcome;
        }
        reader.join();
        calls->drain(); // the progress posted before the end
        display.reset();
        if (reading->failure)
            std::rethrow_exception(reading->failure);
        const SaneRunResult &run = reading->run;

        outcome.pages = run.pages;
        if (!deliveryError.isEmpty()) {
            outcome.status = AcquireOutcome::Failed;
            outcome.message = deliveryError;
            return outcome;
        }
        switch (run.end) {
        case SaneEnd::Good:
            outcome.status = AcquireOutcome::Delivered;
            break;
        case SaneEnd::Cancelled:
            outcome.status = AcquireOutcome::Cancelled;
            break;
        case SaneEnd::NoDocuments:
            if (run.pages > 0) {
                outcome.status = AcquireOutcome::Delivered; // the feeder ran empty
            } else {
                outcome.status = AcquireOutcome::Failed;
                outcome.message = QStringLiteral("扫描失败：%1").arg(run.reason);
            }
            break;
        case SaneEnd::Failed:
            outcome.status = AcquireOutcome::Failed;
            outcome.message = QStringLiteral("扫描失败：%1").arg(run.reason);
            break;
        }
        return outcome;
    }

  private:
    // Processes events until the reading thread has finished (true), or until the device has
    // had the answer time to stop since the operator cancelled or since it was asked to
    // stop, and still has not (false). Passes the caller's cancel on to the reading thread.
    bool waitForReading(Reading &reading, const CancelFlag &cancel) const
    {
        using Clock = std::chrono::steady_clock;
        QEventLoop loop;
        bool answered = true;
        std::optional<Clock::time_point> cancelledAt;
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            const Clock::time_point now = Clock::now();
            if (!cancelledAt && cancel.isCancelled()) {
                reading.cancel.cancel();
                cancelledAt = now;
            }
            std::optional<Clock::time_point> since = reading.device->stoppingSince();
            if (cancelledAt && (!since || *cancelledAt < *since))
                since = cancelledAt;
            if (since && now - *since >= m_answerTime && !reading.finished) {
                answered = false;
                loop.quit();
            }
        });
        watch.start();
        reading.waiting = &loop;
        if (!reading.finished)
            loop.exec(QEventLoop::AllEvents);
        reading.waiting = nullptr;
        return answered;
    }

    SaneDeviceInfo m_info;
    std::shared_ptr<RememberedScanSettings> m_remembered;
    std::chrono::milliseconds m_answerTime;
};

} // namespace

SaneSourceKind::SaneSourceKind() : m_remembered(std::make_shared<RememberedScanSettings>()) {}

SaneSourceKind::SaneSourceKind(RememberedScanSettings remembered)
    : m_remembered(std::make_shared<RememberedScanSettings>(std::move(remembered)))
{
}

QList<std::shared_ptr<AcquireSource>> SaneSourceKind::sources()
{
    QList<std::shared_ptr<AcquireSource>> result;
    for (const SaneDeviceInfo &info : SaneLibrary::instance().devices())
        result.append(std::make_shared<SaneSource>(info, m_remembered, m_answerTime));
    return result;
}

} // namespace dz
