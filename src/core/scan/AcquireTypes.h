#pragma once
// What an acquisition hands to the page list and how it ended.
#include <QImage>
#include <QString>
#include <functional>

namespace dz
{

// What is done with each page a scan delivers (the scan settings' "扫描后处理"), chosen
// per device with its other settings; all off by default.
struct AfterScan {
    enum class Blank { Keep, Mark, Delete }; // "不处理", "标记", "删除"
    bool straighten = false;
    bool removeBorder = false;
    Blank blank = Blank::Keep;
    bool any() const { return straighten || removeBorder || blank != Blank::Keep; }
    bool operator==(const AfterScan &) const = default;
};

// One acquired image, already brought to equal horizontal and vertical resolution.
// A resolution of 0 means the source did not report one.
struct AcquiredPage {
    QImage image;
    double dpiX = 0;
    double dpiY = 0;
    AfterScan after; // what the receiver is to do with it
};

// Called on the user-interface thread once per page, as soon as the page has arrived.
using DeliverFn = std::function<void(AcquiredPage &&)>;

struct AcquireOutcome {
    enum Status {
        Delivered,   // the source delivered at least one page and ended normally
        Cancelled,   // the operator cancelled (pages delivered before stay)
        NoDocuments, // the source ended normally without a page
        Failed       // the source failed; `message` says why (pages delivered before stay)
    };
    Status status = NoDocuments;
    int pages = 0;
    QString message;
    bool notAnswering = false; // Failed because the device stopped answering
};

} // namespace dz
