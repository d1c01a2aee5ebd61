#pragma once
// Answers the acquisition dialogs from a script, so tests run whole acquisitions
// without a click, and records what the dialogs were shown.
#include "core/scan/AcquireUi.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace dz::test
{

class ScanScriptedUi : public AcquireUi
{
  public:
    // Source list: the entry to choose; nothing means Cancel.
    std::optional<int> sourceAnswer;
    QStringList shownEntries;
    int shownCurrent = -2;
    int sourceDialogs = 0;

    // Scanner dialog: false means Cancel; `scanChanges` are what the operator changes.
    bool scanAccept = true;
    ScanSettings scanChanges;
    QList<SaneOption> shownOptions;
    ScanSettings shownSettings;
    int settingsDialogs = 0;

    // Card dialog: the entries (indexes into the shown list) to keep; nothing: all.
    std::optional<QList<int>> cardPick;
    bool cardCancel = false;
    QStringList shownImages;

    // Progress: cancel once page `cancelAtPage` has reached `cancelAtPercent`.
    int cancelAtPage = -1;
    int cancelAtPercent = 0;
    QList<std::pair<int, int>> statuses;
    bool progressOpen = false;

    std::optional<int> chooseSource(const QStringList &entries, int current) override;
    bool editScanSettings(const QString &deviceLabel, const QList<SaneOption> &options,
                          const OptionsProbe &probe, ScanSettings &settings) override;
    std::optional<QStringList> chooseCardImages(const QString &cardLabel, const QStringList &images) override;
    std::unique_ptr<AcquireProgress> beginProgress(const QString &title,
                                                   std::function<void()> cancel) override;

    const SaneOption *shownOption(const QByteArray &name) const;
};

} // namespace dz::test
