#pragma once
// The effect dialog: one page of controls per effect, the part of the image being changed
// beside its preview with the effect applied, "Lock Preview", "Preview", "Reset", OK and
// Cancel. The commands run it through PreviewDialogRunner (PreviewDialogRunner.h); tests and the
// benchmark drive it directly.
//
// Preview frames never touch the full image: when the dialog opens it cuts a preview source,
// a reduced copy of the part being changed for most effects, a 1:1 part of it for the effects
// whose settings are in pixels (re-cut around the lens or the light when they move), and
// computes each frame on that source with applyEffectSettings(), the same function the command
// applies to the image. Frames are computed on a worker thread, the newest settings first.
// User-interface thread only.
#include "core/imageops/Effects.h"
#include "widgets/effects/PreviewDialogRunner.h"

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QTimer>
#include <map>
#include <optional>
#include <vector>

class QCheckBox;
class QPushButton;
class QTabWidget;

namespace dz
{

class EffectPage;
class PreviewPane;
class PreviewRenderer;

class PreviewDialog : public QDialog
{
    Q_OBJECT
  public:
    // `request.image` must not be empty (see isEmptyPreviewImage), and the request must name
    // at least one page (dialogPages()).
    explicit PreviewDialog(const PreviewRequest &request, QWidget *parent = nullptr);
    ~PreviewDialog() override;

    // Not accepted until OK is pressed.
    PreviewResult previewResult() const { return m_result; }

    QList<EffectPage *> pages() const { return m_pages; }
    EffectPage *currentPage() const;
    void setCurrentPage(int index);

    // What the two panes show: the preview source (image, page position of its top-left
    // pixel, scale), and the frame computed from it with the settings it was computed for.
    imageops::PreviewSource shownSource() const { return m_shownSource; }
    QImage shownFrame() const { return m_shownFrame; }
    std::optional<PreviewSettings> shownSettings() const { return m_shownSettings; }
    // A frame is being computed or waits to be.
    bool framePending() const;

    // Computes a frame of the current page's settings, as the "Preview" button does.
    void preview();

    void accept() override;

  signals:
    // The result pane shows a new frame.
    void frameShown();

  protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    struct Request {
        int page = -1;
        PreviewSettings settings;
        imageops::PreviewSource source;
    };

    void pageChanged(EffectPage *page);
    void tabChanged(int index);
    void lockToggled(bool locked);
    void requestFrame(const PreviewSettings &settings);
    void frameReady(quint64 serial, const QImage &frame);
    const imageops::PreviewSource &sourceFor(const EffectPage *page);
    QSize frameSize() const;
    void resizeSettled();

    QImage m_image;
    QRect m_selection;
    PreviewResult m_result;

    QTabWidget *m_tabs = nullptr;
    QList<EffectPage *> m_pages;
    std::vector<std::optional<PreviewSettings>> m_previewed; // per page, the settings last previewed
    PreviewPane *m_sourcePane = nullptr;
    PreviewPane *m_resultPane = nullptr;
    QCheckBox *m_lock = nullptr;
    QPushButton *m_previewButton = nullptr;
    QPushButton *m_resetButton = nullptr;

    // Sources, cut for m_sourceFrame.
    QSize m_sourceFrame;
    std::optional<imageops::PreviewSource> m_reduced;
    std::optional<imageops::PreviewSource> m_part;
    QPoint m_partFocus;

    PreviewRenderer *m_renderer = nullptr;
    quint64 m_serial = 0;
    std::map<quint64, Request> m_requests;
    imageops::PreviewSource m_shownSource;
    QImage m_shownFrame;
    std::optional<PreviewSettings> m_shownSettings;
    bool m_started = false;
    QTimer m_resizeTimer;
};

} // namespace dz
