#pragma once
// An acquisition source and the kinds of source. Each kind (SANE scanners, camera
// memory cards, ...) lists its devices; the manager only speaks to this interface, so a
// further kind is one more AcquireSourceKind.
#include "core/common/Progress.h"
#include "core/scan/AcquireTypes.h"

#include <QList>
#include <QString>
#include <memory>

namespace dz
{

class AcquireUi;

class AcquireSource
{
  public:
    virtual ~AcquireSource() = default;
    virtual QString kind() const = 0;   // the kind's identifier, e.g. "sane"
    virtual QString device() const = 0; // identifies the device within its kind
    virtual QString label() const = 0;  // the entry in the source list
    // Runs one acquisition: the source's own dialog, then the pages, each handed to
    // `deliver` on the calling thread as it arrives. `cancel` may be set from any thread
    // (by the progress display or by the caller) and ends the acquisition at the next
    // buffer or page. May throw dz::Error.
    virtual AcquireOutcome acquire(AcquireUi &ui, const DeliverFn &deliver, CancelFlag &cancel) = 0;
};

class AcquireSourceKind
{
  public:
    virtual ~AcquireSourceKind() = default;
    // The devices of this kind present now, in the order the source list shows them.
    virtual QList<std::shared_ptr<AcquireSource>> sources() = 0;
};

} // namespace dz
