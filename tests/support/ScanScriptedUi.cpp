/*
 * Stands in for the acquisition dialogs: each answer comes from public fields that a test fills
 * beforehand, and each call stores what it was shown for the test to check afterwards. The
 * progress object from beginProgress writes back into the same ScanScriptedUi. While it lives it
 * marks progress as open, it logs each status, and it calls the acquisition's cancel function once
 * the scripted page and percent are reached. It holds a reference, so the ScanScriptedUi must
 * outlive it.
 */
#include "support/ScanScriptedUi.h"

namespace dz::test
{

namespace
{

class ScriptedProgress : public AcquireProgress
{
  public:
    ScriptedProgress(ScanScriptedUi &ui, std::function<void()> cancel) : m_ui(ui), m_cancel(std::move(cancel))
    {
        m_ui.progressOpen = true;
    }
    ~ScriptedProgress() override { m_ui.progressOpen = false; }
    void setStatus(int page, int percent) override
    {
        m_ui.statuses.append({page, percent});
        // A cancelAtPage of zero or less never cancels. m_cancelled limits the cancel function to
        // one call while statuses keep arriving: with cancelAtPage 2 and cancelAtPercent 30, the
        // statuses page 2 at 40 and then at 60 cancel at 40 only.
        if (!m_cancelled && m_ui.cancelAtPage > 0 && page >= m_ui.cancelAtPage &&
            percent >= m_ui.cancelAtPercent) {
            m_cancelled = true;
            m_cancel();
        }
    }

  private:
    ScanScriptedUi &m_ui;
    std::function<void()> m_cancel;
    bool m_cancelled = false;
};

} // namespace

std::optional<int> ScanScriptedUi::chooseSource(const QStringList &entries, int current)
{
    ++sourceDialogs;
    shownEntries = entries;
    shownCurrent = current;
    return sourceAnswer;
}

bool ScanScriptedUi::editScanSettings(const QString &, const QList<SaneOption> &options, const OptionsProbe &,
                                      ScanSettings &settings)
{
    ++settingsDialogs;
    shownOptions = options;
    // Copied before the scripted changes, so tests see the settings the dialog was given; on
    // Cancel, `settings` stays as it came.
    shownSettings = settings;
    if (!scanAccept)
        return false;
    for (const ScanSetting &s : scanChanges)
        putSetting(settings, s.name, s.value);
    return true;
}

std::optional<QStringList> ScanScriptedUi::chooseCardImages(const QString &, const QStringList &images)
{
    shownImages = images;
    if (cardCancel)
        return std::nullopt;
    if (!cardPick)
        return images;
    QStringList out;
    // An index outside the list adds an empty string, which is what QStringList::value gives for
    // it.
    for (int i : *cardPick)
        out.append(images.value(i));
    return out;
}

std::unique_ptr<AcquireProgress> ScanScriptedUi::beginProgress(const QString &, std::function<void()> cancel)
{
    return std::make_unique<ScriptedProgress>(*this, std::move(cancel));
}

const SaneOption *ScanScriptedUi::shownOption(const QByteArray &name) const
{
    for (const SaneOption &o : shownOptions)
        if (o.name == name && o.type != SaneOption::Type::Group)
            return &o;
    return nullptr;
}

} // namespace dz::test
