/*
 * Runs the effect dialog. PreviewPane draws an image fitted into its pane and caches the scaled
 * pixmap until the image or the pane size changes. The dialog builds one tab per effect page and
 * requests nothing until it is first shown. After that, requestFrame fetches a cached preview
 * source through sourceFor, moves page positions into that source's coordinates, files the request
 * under a rising serial and hands it to the renderer. frameReady shows a frame only if its serial
 * is still filed and its tab is still current, and it drops every older request. Resizing the
 * result pane re-cuts the sources once resizing pauses for 200 ms.
 */
#include "widgets/effects/PreviewDialog.h"
#include "core/imageops/PreviewRenderer.h"
#include "core/imageops/Region.h"
#include "core/page/PageImage.h"
#include "widgets/effects/EffectPage.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace dz
{

using namespace imageops;

// Shows an image fitted into the pane, centred, its proportions kept.
class PreviewPane : public QFrame
{
  public:
    explicit PreviewPane(QWidget *parent) : QFrame(parent)
    {
        setFrameShape(QFrame::StyledPanel);
        setFrameShadow(QFrame::Sunken);
        setMinimumSize(120, 90);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    void setImage(const QImage &image)
    {
        // Clearing the cached pixmap makes the next paint rescale the new image.
        m_image = image;
        m_scaled = QPixmap();
        update();
    }

  protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QFrame::resizeEvent(event);
        // A new pane size changes the fitted size, so the cached pixmap is dropped.
        m_scaled = QPixmap();
    }

    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        const QRect inside = contentsRect();
        painter.fillRect(inside, palette().color(QPalette::Mid));
        if (!m_image.isNull()) {
            const double dpr = devicePixelRatioF();
            // The fit is in device pixels: a 300x200 contents box at ratio 2 is 600x400, and an
            // 800x400 image fits to 600x300.
            const QSize fitted = m_image.size().scaled(inside.size() * dpr, Qt::KeepAspectRatio);
            // Scaling happens only when the cache is empty or no longer has the fitted size, so
            // repaints reuse the pixmap.
            if (m_scaled.isNull() || m_scaled.size() != fitted) {
                // Reductions are smoothed; enlargements of small parts keep their pixels sharp.
                const bool reduce = fitted.width() < m_image.width();
                m_scaled = QPixmap::fromImage(m_image.scaled(
                    fitted, Qt::KeepAspectRatio, reduce ? Qt::SmoothTransformation : Qt::FastTransformation));
                m_scaled.setDevicePixelRatio(dpr);
            }
            // Back in logical pixels: 600x300 at ratio 2 is 300x150, placed (300-300)/2 = 0 and
            // (200-150)/2 = 25 into the 300x200 box.
            const QSize shown = (QSizeF(m_scaled.size()) / dpr).toSize();
            const QPoint at(inside.x() + (inside.width() - shown.width()) / 2,
                            inside.y() + (inside.height() - shown.height()) / 2);
            painter.drawPixmap(at, m_scaled);
        }
        painter.end();
        // The base class paints after the image so the frame is drawn over the fill.
        QFrame::paintEvent(event);
    }

  private:
    QImage m_image;
    QPixmap m_scaled;
};

namespace
{

// Larger frames would no longer be computed quickly enough to follow a slider.
constexpr int kMaxFrameSide = 1024;

QString dialogTitle(const std::vector<PreviewEffect> &pages, const QList<EffectPage *> &built)
{
    // Uses a page's own caption only when exactly one page was asked for and it was built;
    // otherwise the dialog gets the general caption.
    if (pages.size() == 1 && !built.isEmpty())
        return built.first()->title();
    return QStringLiteral("全部特效");
}

} // namespace

PreviewDialog::PreviewDialog(const PreviewRequest &request, QWidget *parent)
    : QDialog(parent), m_image(toViewFormat(request.image))
{
    m_result.lockPreview = request.lockPreview;
    const QRect area = effectiveRegion(m_image, request.selection);
    // With no selection m_selection stays empty; otherwise it becomes the clipped area, so later
    // code compares it against the image rectangle.
    m_selection = request.selection.isEmpty() ? QRect() : area;

    setModal(true);
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (request.resizable)
        flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);

    m_sourcePane = new PreviewPane(this);
    m_sourcePane->setObjectName(QStringLiteral("sourcePreview"));
    m_resultPane = new PreviewPane(this);
    m_resultPane->setObjectName(QStringLiteral("resultPreview"));
    // Only the result pane is watched: its size decides the frame size.
    m_resultPane->installEventFilter(this);
    auto *panes = new QGridLayout;
    panes->addWidget(new QLabel(QStringLiteral("原图"), this), 0, 0);
    panes->addWidget(new QLabel(QStringLiteral("效果"), this), 0, 1);
    panes->addWidget(m_sourcePane, 1, 0);
    panes->addWidget(m_resultPane, 1, 1);
    panes->setRowStretch(1, 1);

    m_tabs = new QTabWidget(this);
    m_tabs->setUsesScrollButtons(true);
    const PageContext context{m_image, m_selection, area};
    const std::vector<PreviewEffect> wanted = dialogPages(request.effects);
    for (PreviewEffect effect : wanted) {
        EffectPage *page = EffectPage::create(effect, context, m_tabs);
        // Effects without a page get no tab, so tab index i and m_pages[i] stay in step, which
        // requestFrame and frameReady rely on.
        if (!page)
            continue;
        m_pages.append(page);
        m_tabs->addTab(page, page->title());
        connect(page, &EffectPage::changed, this, [this, page] { pageChanged(page); });
    }
    // One slot per page, empty until that page is first previewed.
    m_previewed.resize(size_t(m_pages.size()));

    m_lock = new QCheckBox(QStringLiteral("Lock Preview"), this);
    m_lock->setObjectName(QStringLiteral("lockPreview"));
    m_lock->setChecked(request.lockPreview);
    m_previewButton = new QPushButton(QStringLiteral("Preview"), this);
    m_previewButton->setObjectName(QStringLiteral("previewButton"));
    m_previewButton->setAutoDefault(false);
    m_previewButton->setVisible(!request.lockPreview);
    m_resetButton = new QPushButton(QStringLiteral("Reset"), this);
    m_resetButton->setObjectName(QStringLiteral("resetButton"));
    m_resetButton->setAutoDefault(false);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_lock);
    bottom->addWidget(m_previewButton);
    bottom->addWidget(m_resetButton);
    bottom->addStretch(1);
    bottom->addWidget(buttons);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(panes, 1);
    layout->addWidget(m_tabs);
    layout->addLayout(bottom);

    connect(m_tabs, &QTabWidget::currentChanged, this, &PreviewDialog::tabChanged);
    connect(m_lock, &QCheckBox::toggled, this, &PreviewDialog::lockToggled);
    connect(m_previewButton, &QPushButton::clicked, this, &PreviewDialog::preview);
    // Reset touches only the current page; its changed() signal then requests a frame through
    // pageChanged if the preview is locked.
    connect(m_resetButton, &QPushButton::clicked, this, [this] {
        if (EffectPage *page = currentPage())
            page->reset();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &PreviewDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PreviewDialog::reject);

    // The renderer reports each finished frame with the serial of its job.
    m_renderer =
        new PreviewRenderer([this](quint64 serial, const QImage &frame) { frameReady(serial, frame); }, this);
    // Every resize restarts the single-shot timer, so sources are re-cut once, 200 ms after the
    // last resize.
    m_resizeTimer.setSingleShot(true);
    m_resizeTimer.setInterval(200);
    connect(&m_resizeTimer, &QTimer::timeout, this, &PreviewDialog::resizeSettled);

    setWindowTitle(dialogTitle(wanted, m_pages));
    QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // Falls back to 96 dots per inch when no screen is known.
    const QSize size = previewDialogSize(screen ? screen->logicalDotsPerInch() : 96.0);
    if (request.resizable) {
        resize(size);
        setSizeGripEnabled(true);
    } else {
        setFixedSize(size);
    }
    if (screen)
        move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
}

PreviewDialog::~PreviewDialog()
{
    // The renderer's worker calls back into this dialog: stop it before the members go.
    delete m_renderer;
    m_renderer = nullptr;
}

EffectPage *PreviewDialog::currentPage() const
{
    return qobject_cast<EffectPage *>(m_tabs->currentWidget());
}

void PreviewDialog::setCurrentPage(int index)
{
    m_tabs->setCurrentIndex(index);
}

bool PreviewDialog::framePending() const
{
    return m_renderer && m_renderer->busy();
}

void PreviewDialog::preview()
{
    if (EffectPage *page = currentPage())
        requestFrame(page->settings());
}

void PreviewDialog::accept()
{
    EffectPage *page = currentPage();
    // With no current page, OK acts as Cancel and the result stays not accepted.
    if (!page)
        return reject();
    m_result.accepted = true;
    m_result.settings = page->settings();
    m_result.lockPreview = m_lock->isChecked();
    m_result.logLine = logLine(m_result.settings);
    QDialog::accept();
}

void PreviewDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The first frame waits for the first show; it is then computed for whichever tab is current.
    if (!m_started) {
        m_started = true;
        tabChanged(m_tabs->currentIndex());
    }
}

bool PreviewDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Resizes before the first show are ignored, because the source frame is first sized in
    // sourceFor.
    if (watched == m_resultPane && event->type() == QEvent::Resize && m_started)
        m_resizeTimer.start();
    return QDialog::eventFilter(watched, event);
}

void PreviewDialog::pageChanged(EffectPage *page)
{
    // Unlocked, control changes compute nothing until Preview is pressed; changes on pages that
    // are not showing are ignored.
    if (page == currentPage() && m_lock->isChecked() && m_started)
        requestFrame(page->settings());
}

void PreviewDialog::tabChanged(int index)
{
    if (index < 0 || index >= m_pages.size() || !m_started)
        return;
    EffectPage *page = m_pages[index];
    // Unlocked, a page shows what it last previewed, not settings nobody asked to see yet.
    const std::optional<PreviewSettings> &previewed = m_previewed[size_t(index)];
    // Locked, a page always shows its current settings. Unlocked, it shows the settings it last
    // previewed, or its current settings if it was never previewed.
    requestFrame(m_lock->isChecked() || !previewed ? page->settings() : *previewed);
}

void PreviewDialog::lockToggled(bool locked)
{
    m_previewButton->setVisible(!locked);
    // Locking immediately previews the current settings, so the frame matches the controls.
    if (locked)
        preview();
}

QSize PreviewDialog::frameSize() const
{
    const double dpr = m_resultPane->devicePixelRatioF();
    const QSize pane = m_resultPane->contentsRect().size() * dpr;
    // Each side is clamped to 64..1024: contents of 40x600 at ratio 2 give 80x1200, which becomes
    // 80x1024.
    return QSize(std::clamp(pane.width(), 64, kMaxFrameSide), std::clamp(pane.height(), 64, kMaxFrameSide));
}

void PreviewDialog::resizeSettled()
{
    const QSize wanted = frameSize();
    // The same frame size keeps the cached sources and the frame shown.
    if (wanted == m_sourceFrame)
        return;
    m_sourceFrame = wanted;
    m_reduced.reset();
    m_part.reset();
    // Both sources are dropped, so the current tab's frame is recomputed on a freshly cut source.
    tabChanged(m_tabs->currentIndex());
}

const PreviewSource &PreviewDialog::sourceFor(const EffectPage *page)
{
    if (m_sourceFrame.isEmpty())
        m_sourceFrame = frameSize();
    // All other effects share one reduced source of the whole area, whatever their settings.
    if (!isPixelEffect(page->effect())) {
        if (!m_reduced)
            m_reduced = previewSource(m_image, m_selection, m_sourceFrame, false);
        return *m_reduced;
    }
    const QPoint focus = page->focus().value_or(effectiveRegion(m_image, m_selection).center());
    // The 1:1 part is re-cut only when the focus has moved; otherwise the cached part is reused.
    if (!m_part || focus != m_partFocus) {
        m_part = previewSource(m_image, m_selection, m_sourceFrame, true, focus);
        m_partFocus = focus;
    }
    return *m_part;
}

void PreviewDialog::requestFrame(const PreviewSettings &settings)
{
    const int index = m_tabs->currentIndex();
    EffectPage *page = currentPage();
    if (!page)
        return;
    // Recorded at request time, so switching back to this tab while unlocked shows these settings
    // even if the frame never arrived.
    m_previewed[size_t(index)] = settings;
    const PreviewSource &source = sourceFor(page);
    m_sourcePane->setImage(source.image);

    PreviewRenderer::Job job;
    job.source = source.image;
    if (const auto *params = std::get_if<EffectParams>(&settings))
        job.settings = translated(*params, -source.origin);
    else
        job.settings = settings;
    // The source is cut from the selection: OK turns a selection inside its rectangle, but a
    // selection of the whole page grows with it.
    job.inside = !m_selection.isEmpty() && m_selection != m_image.rect();
    job.serial = ++m_serial;
    // The request keeps the page-coordinate settings and the source, so shownSettings and
    // shownSource describe the frame in page terms.
    m_requests[job.serial] = Request{index, settings, source};
    m_renderer->request(std::move(job));
}

void PreviewDialog::frameReady(quint64 serial, const QImage &frame)
{
    const auto found = m_requests.find(serial);
    // An unknown serial was already dropped when a newer frame arrived.
    if (found == m_requests.end())
        return;
    const Request request = found->second;
    // Requests replaced before they were computed never come back.
    m_requests.erase(m_requests.begin(), std::next(found));
    if (request.page != m_tabs->currentIndex())
        return;
    m_shownSource = request.source;
    m_shownFrame = frame;
    m_shownSettings = request.settings;
    m_resultPane->setImage(frame);
    emit frameShown();
}

} // namespace dz
