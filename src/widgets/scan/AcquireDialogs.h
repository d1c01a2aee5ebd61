#pragma once
// The widget dialogs of acquisition: the source list, a scanner's settings built from its
// option descriptors, the image choice of a camera card and the progress display.
// User-interface thread only.
#include "core/scan/AcquireUi.h"

#include <QPointer>

class QWidget;

namespace dz
{

class WidgetAcquireUi : public AcquireUi
{
  public:
    // Dialogs are shown over `parent` (may be null).
    explicit WidgetAcquireUi(QWidget *parent = nullptr);

    std::optional<int> chooseSource(const QStringList &entries, int current) override;
    bool editScanSettings(const QString &deviceLabel, const QList<SaneOption> &options,
                          const OptionsProbe &probe, ScanSettings &settings) override;
    std::optional<QStringList> chooseCardImages(const QString &cardLabel, const QStringList &images) override;
    std::unique_ptr<AcquireProgress> beginProgress(const QString &title,
                                                   std::function<void()> cancel) override;

  private:
    QPointer<QWidget> m_parent;
};

} // namespace dz
