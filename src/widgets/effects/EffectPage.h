#pragma once
// One page of the effect dialog: the controls of one effect, read as that effect's settings.
// Position settings (lens centre, light of the bump map) are page coordinates limited to the
// part being changed; they start at its centre. User-interface thread only.
#include "core/imageops/PreviewSettings.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace dz
{

// What a page knows of the image it works on.
struct PageContext {
    QImage page;     // the whole image ("自动纠偏" measures it)
    QRect selection; // the selection's bounding rectangle; empty: none
    QRect area;      // the part the effect changes: the selection within the image, else all of it
};

class EffectPage : public QWidget
{
    Q_OBJECT
  public:
    // The page of `effect` (any effect dialogPages() returns).
    static EffectPage *create(imageops::PreviewEffect effect, const PageContext &context,
                              QWidget *parent = nullptr);

    imageops::PreviewEffect effect() const { return m_effect; }
    // The tab's caption.
    QString title() const { return m_title; }

    PreviewSettings settings() const { return m_read(); }
    // Sets every control; changed() follows once.
    void setSettings(const PreviewSettings &settings);
    // Back to the page's starting settings.
    void reset() { setSettings(m_defaults); }
    PreviewSettings defaults() const { return m_defaults; }

    // The page position a 1:1 preview part should be centred on, for effects placed on the
    // page; none for the others.
    std::optional<QPoint> focus() const { return m_focus ? std::optional<QPoint>(m_focus()) : std::nullopt; }

    // Called by the page's controls when their value changes.
    void controlChanged();

  signals:
    // Some control changed its value (once per change, once for setSettings()).
    void changed();

  private:
    EffectPage(imageops::PreviewEffect effect, QWidget *parent);

    friend class PageBuilder;

    imageops::PreviewEffect m_effect;
    QString m_title;
    PreviewSettings m_defaults;
    std::function<PreviewSettings()> m_read;
    std::function<void(const PreviewSettings &)> m_write;
    std::function<QPoint()> m_focus;
    std::function<void()> m_afterChange;
    bool m_quiet = false;
};

} // namespace dz
