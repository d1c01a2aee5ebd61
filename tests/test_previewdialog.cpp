// The effect dialog driven as the operator drives it: pages, the live preview and what it is
// computed on, "Lock Preview", "Preview", "Reset", OK and Cancel, automatic deskew, the user
// filter's files, and the dialog's size and frame.
#include "core/imageops/Effects.h"
#include "core/imageops/Region.h"
#include "core/page/PageImage.h"
#include "support/FakePrompts.h"
#include "support/SkewPages.h"
#include "widgets/effects/EffectPage.h"
#include "widgets/effects/NumberControl.h"
#include "widgets/effects/PreviewDialog.h"
#include "widgets/effects/PreviewDialogRunner.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <limits>

using namespace dz;
using namespace dz::imageops;

// Drives the effect preview dialog as an operator would, both as a directly built PreviewDialog
// and through previewDialogRunner(), where a polling timer finds the modal dialog and acts on it.
// Helpers build synthetic colour and 1-bit pages, wrap them in a PreviewRequest, and find controls
// by object name. The central check, frameMatchesAccepted, recomputes what OK would give by
// running applyEffectSettings on the dialog's shown settings. It then compares that with the shown
// frame, directly for a 1:1 source and after area averaging for a reduced one. Tests first wait
// for a frame with showAndSettle, then poll settled() until the shown settings catch up with the
// current page before comparing anything.
Q_DECLARE_METATYPE(dz::PreviewSettings)
Q_DECLARE_METATYPE(std::vector<dz::imageops::PreviewEffect>)

namespace dz
{
// Settings in failure messages, as their log lines.
char *toString(const PreviewSettings &settings)
{
    // Goes through logLine so that a failed QCOMPARE on PreviewSettings prints the same text the
    // dialog logs instead of raw bytes.
    return QTest::toString(logLine(settings));
}
namespace imageops
{
// Declared inside dz::imageops so that argument-dependent lookup finds it when filterFiles
// compares UserFilterParams.
char *toString(const UserFilterParams &params)
{
    return QTest::toString(logLine(params));
}
} // namespace imageops
} // namespace dz

namespace
{

// A colour page with a gradient, dark bars and a coloured block, so every effect changes it.
QImage colourPage(int w = 640, int h = 480)
{
    // RGB888 gives three bytes per pixel, which is why the loop below writes line[3 * x], line[3 *
    // x + 1] and line[3 * x + 2].
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar *line = img.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // Dark bars fill the rows of every third 12-row band (rows 0–11, 36–47, …), broken at
            // every fourth 9-pixel column group. For example, x = 10 falls in group 1 and is dark,
            // while x = 30 falls in group 3 and keeps the gradient.
            const bool bar = (y / 12) % 3 == 0 && (x / 9) % 4 != 0;
            // Red rises from 60 at the left edge: with w = 640, x = 639 gives 60 + 149 = 209.
            line[3 * x] = bar ? 20 : uchar(60 + (x * 150) / w);
            // Green falls from 200 at the top: with h = 480, y = 479 gives 200 − 119 = 81.
            line[3 * x + 1] = bar ? 30 : uchar(200 - (y * 120) / h);
            // Blue is 220 in the bottom-right quadrant and 90 elsewhere, so colour effects see a
            // distinct block.
            line[3 * x + 2] = uchar(x > w / 2 && y > h / 2 ? 220 : 90);
        }
    }
    return img;
}

QImage monoPage(int w = 640, int h = 480)
{
    // Fills every pixel with index 1, then sets index 0 in the rows of every third 10-row band,
    // except in every third 7-pixel column group.
    QImage img = makeMonoImage(w, h);
    img.fill(1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((y / 10) % 3 == 0 && (x / 7) % 3 != 0)
                img.setPixel(x, y, 0);
    return img;
}

// lock defaults to true, so most tests get a preview that follows each change without the Preview
// button.
PreviewRequest requestFor(const QImage &image, std::vector<PreviewEffect> effects, QRect selection = {},
                          bool lock = true)
{
    PreviewRequest request;
    request.image = image;
    request.selection = selection;
    request.effects = std::move(effects);
    // Only a request for exactly one peAll effect is resizable; sizeAndFrame checks that this row
    // gets the maximize button and the others do not.
    request.resizable = request.effects.size() == 1 && request.effects.front() == peAll;
    request.lockPreview = lock;
    return request;
}

NumberControl *number(PreviewDialog &dialog, const char *name)
{
    // Searches only the page now shown, so a caller must switch pages before asking for a control
    // that lives on another page (setCurrentPage(3) before "red"). Returns null when no control
    // has that name.
    return dialog.currentPage()->findChild<NumberControl *>(QLatin1String(name));
}

template <class T> T *child(PreviewDialog &dialog, const char *name)
{
    // Searches the dialog's whole widget tree, across all pages and the button row.
    return dialog.findChild<T *>(QLatin1String(name));
}

QPushButton *dialogButton(PreviewDialog &dialog, QDialogButtonBox::StandardButton which)
{
    // Takes the first button box found in the dialog, where OK and Cancel live.
    return dialog.findChild<QDialogButtonBox *>()->button(which);
}

// Shows the dialog and waits for its first frame.
bool showAndSettle(PreviewDialog &dialog)
{
    // The spy is made before show() so a frame emitted during show() is recorded. wait() returns
    // true only for an emission after it starts, though, so a frame shown synchronously inside
    // show() is caught by the shownSettings fallback.
    QSignalSpy shown(&dialog, &PreviewDialog::frameShown);
    dialog.show();
    return shown.wait(5000) || dialog.shownSettings().has_value();
}

bool settled(PreviewDialog &dialog)
{
    // A frame counts as settled when none is being computed and the frame shown was made for the
    // settings the page holds now. Comparing settings, not just the pending flag, rejects a
    // finished frame computed for older values.
    return !dialog.framePending() && dialog.shownSettings() == dialog.currentPage()->settings();
}

// A reduced frame against the accepted result reduced: the mean difference per channel that
// averaging before rather than after the effect leaves on the test pages' fine bars.
constexpr double kReducedTolerance = 16.0;
// A 1:1 part against the same part of the accepted page, for effects that read neighbours.
constexpr double kEdgeTolerance = 2.0;

int maxChannelDifference(const QImage &a, const QImage &b)
{
    // Both images are converted to RGB888, so a 1-bit frame and a colour result compare channel by
    // channel. The loop reads x's dimensions, so callers must pass images of the same size.
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    int most = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < 3 * x.width(); ++i)
            most = std::max(most, std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i])));
    return most;
}

double meanChannelDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < 3 * x.width(); ++i)
            sum += std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i]));
    // The sum is divided by the number of channel values, not pixels: a 640×480 image gives
    // 921600.
    return sum / (3.0 * x.width() * x.height());
}

// Each pixel of `size` the mean of the pixels it covers.
QImage reducedByArea(const QImage &image, QSize size)
{
    const QImage in = image.convertToFormat(QImage::Format_RGB888);
    QImage out(size, QImage::Format_RGB888);
    // Scale factors from output to input pixels. Reducing 1600 to 400 gives sx = 4, so output x =
    // 1 averages input columns 4 to 7.
    const double sx = double(in.width()) / size.width(), sy = double(in.height()) / size.height();
    for (int y = 0; y < size.height(); ++y) {
        // y1 is kept at least y0 + 1, so every output pixel covers at least one input row even
        // when sy < 1.
        const int y0 = int(y * sy), y1 = std::max(y0 + 1, int((y + 1) * sy));
        for (int x = 0; x < size.width(); ++x) {
            const int x0 = int(x * sx), x1 = std::max(x0 + 1, int((x + 1) * sx));
            int sum[3] = {0, 0, 0};
            for (int v = y0; v < std::min(y1, in.height()); ++v)
                for (int u = x0; u < std::min(x1, in.width()); ++u)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += in.constScanLine(v)[3 * u + c];
            // n counts only the pixels actually summed after clipping to the image, so an edge
            // block divides by its true size.
            const int n = (std::min(y1, in.height()) - y0) * (std::min(x1, in.width()) - x0);
            for (int c = 0; c < 3; ++c)
                out.scanLine(y)[3 * x + c] = uchar((sum[c] + n / 2) / n);
        }
    }
    return out;
}

// What OK gives where the preview looks: the part of the accepted image under the preview
// source (the whole accepted image when it grew), reduced as the source is.
struct Accepted {
    QImage part;    // at page scale
    QImage reduced; // at the frame's scale
};

Accepted acceptedUnderPreview(const PreviewDialog &dialog, const QImage &page, const QRect &selection)
{
    const PreviewSource source = dialog.shownSource();
    const QImage accepted = applyEffectSettings(page, *dialog.shownSettings(), selection);
    const QRect under =
        source.scale == 1.0 ? QRect(source.origin, source.image.size()) : effectiveRegion(page, selection);
    Accepted a;
    // When the effect changed the image size, as with a turned page that grows, there is no
    // matching part in page coordinates, so the whole accepted image is used.
    a.part = accepted.size() == page.size() ? accepted.copy(under) : accepted;
    // A 1:1 source is compared without averaging. Otherwise the accepted part is reduced straight
    // to the size of the frame shown.
    a.reduced = source.scale == 1.0 ? a.part : reducedByArea(a.part, dialog.shownFrame().size());
    return a;
}

// The shown frame is what OK gives, in the same size up to the reduction's rounding. A 1:1
// frame holds the accepted pixels, within `tolerance` levels on average. A reduced frame is
// the effect applied after averaging rather than before, which differs where the page has
// detail finer than the reduction: it is within kReducedTolerance of the accepted result
// reduced, and no farther from that than from the unchanged page reduced (an effect may
// leave a page as it is: contrast on pure black and white).
bool frameMatchesAccepted(const PreviewDialog &dialog, const QImage &page, const QRect &selection,
                          double tolerance = 0.0)
{
    const PreviewSource source = dialog.shownSource();
    const QImage frame = dialog.shownFrame();
    const Accepted accepted = acceptedUnderPreview(dialog, page, selection);
    const QSizeF expected = QSizeF(accepted.part.size()) * source.scale;
    // First allows 2 pixels for the rounding of the scale. For example, a 900-wide part at scale
    // 0.4 expects 360, so a frame 358 to 362 wide passes here.
    if (std::abs(frame.width() - expected.width()) > 2 || std::abs(frame.height() - expected.height()) > 2) {
        qWarning() << "frame" << frame.size() << "accepted" << accepted.part.size() << "scale"
                   << source.scale;
        return false;
    }
    // For a reduced source the two sizes always agree, because accepted.reduced was built at the
    // frame's size. For a 1:1 source this requires the frame to be exactly the size of the
    // accepted part.
    if (frame.size() != accepted.reduced.size())
        return false;
    const double difference = meanChannelDifference(frame, accepted.reduced);
    if (source.scale == 1.0) {
        if (difference > tolerance)
            qWarning() << "mean difference" << difference << "allowed" << tolerance;
        return difference <= tolerance;
    }
    // Infinity means the "no farther than unchanged" bound applies only when the accepted part has
    // the region's size. For a grown rotation, only kReducedTolerance is checked.
    double fromUnchanged = std::numeric_limits<double>::infinity();
    const QRect area = effectiveRegion(page, selection);
    if (accepted.part.size() == area.size())
        fromUnchanged =
            meanChannelDifference(frame, reducedByArea(toViewFormat(page).copy(area), frame.size()));
    if (difference > kReducedTolerance || difference > fromUnchanged)
        qWarning() << "mean difference" << difference << "from the unchanged page" << fromUnchanged;
    return difference <= kReducedTolerance && difference <= fromUnchanged;
}

// Runs the real dialog through previewDialogRunner() and lets `act` work the modal dialog once it
// is up. Returns false when no dialog came up within the time allowed.
bool runDialog(const PreviewRequest &request, PreviewResult &result, std::function<void(PreviewDialog &)> act)
{
    // seen makes act run once, so the callback ignores later timeouts while a modal box opened by
    // act is up.
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Only a PreviewDialog counts; any other modal widget leaves polling running.
        auto *dialog = qobject_cast<PreviewDialog *>(QApplication::activeModalWidget());
        if (!dialog || seen)
            return;
        seen = true;
        poll.stop();
        act(*dialog);
    });
    // Whatever happens, no dialog stays open past the watchdog.
    QTimer watchdog;
    // After 15 seconds, whatever modal dialog is up is rejected, so run() returns and the test
    // fails instead of hanging.
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    poll.start();
    watchdog.start(15000);
    // run() blocks in the dialog's modal loop, and both timers fire inside it. When the runner
    // returns without opening a dialog, poll never sees one and seen stays false.
    result = previewDialogRunner().run(nullptr, request);
    return seen;
}

} // namespace

// Each private slot is a Qt Test case. Each slot ending in _data adds rows that QFETCH reads in
// the slot of the same name, which then runs once per row.
class PreviewDialogTest : public QObject
{
    Q_OBJECT
  private slots:
    void emptyImageShowsNothing_data();
    void emptyImageShowsNothing();
    void pages_data();
    void pages();
    void sizeAndFrame_data();
    void sizeAndFrame();
    void lockedPreviewFollowsEveryChange();
    void unlockedPreviewWaitsForTheButton();
    void burstOfChangesComputesTheNewest();
    void resetRestoresThePageDefaults();
    void closing_data();
    void closing();
    void previewShowsWhatOkGives_data();
    void previewShowsWhatOkGives();
    void autoDeskewSetsTheAngle_data();
    void autoDeskewSetsTheAngle();
    void filterFiles_data();
    void filterFiles();
    void rotateLogLine_data();
    void rotateLogLine();
};

void PreviewDialogTest::emptyImageShowsNothing_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<std::vector<PreviewEffect>>("effects");
    // Rows for which the runner must return without showing a dialog: a null image, 1×1 pages and
    // an FFT request on a 50×40 page.
    QTest::newRow("null image") << QImage() << std::vector<PreviewEffect>{peContrast};
    QTest::newRow("cleared view 1x1") << colourPage(1, 1) << std::vector<PreviewEffect>{peContrast};
    QTest::newRow("1x1 black and white, all effects") << monoPage(1, 1) << std::vector<PreviewEffect>{peAll};
    QTest::newRow("no page to show") << colourPage(50, 40) << std::vector<PreviewEffect>{peFFT};
}

void PreviewDialogTest::emptyImageShowsNothing()
{
    QFETCH(QImage, image);
    QFETCH(std::vector<PreviewEffect>, effects);
    PreviewResult result;
    // Set to true first, so the check below proves that run() wrote false itself.
    result.accepted = true;
    // The act accepts at once, so a dialog that did come up would leave accepted true and the
    // check would fail.
    const bool shown = runDialog(requestFor(image, effects, {}, false), result,
                                 [](PreviewDialog &dialog) { dialog.accept(); });
    QVERIFY(!shown);
    QVERIFY(!result.accepted);
    QVERIFY(result.logLine.isEmpty());
    QCOMPARE(result.lockPreview, false);
}

void PreviewDialogTest::pages_data()
{
    QTest::addColumn<std::vector<PreviewEffect>>("effects");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QString>("title");
    QTest::newRow("contrast") << std::vector<PreviewEffect>{peContrast}
                              << QStringList{QStringLiteral("对比度")} << QStringLiteral("对比度");
    QTest::newRow("rotation") << std::vector<PreviewEffect>{peRotate}
                              << QStringList{QStringLiteral("纠偏+镜像")} << QStringLiteral("纠偏+镜像");
    QTest::newRow("sharpen") << std::vector<PreviewEffect>{peSharpen}
                             << QStringList{QStringLiteral("锐化效果")} << QStringLiteral("锐化效果");
    // Thirteen pages in this order. Indices used elsewhere are positions in this list: 0 for
    // contrast, 3 for RGB, 7 for lens, 10 for rotation and 12 for sharpen.
    QTest::newRow("all effects") << std::vector<PreviewEffect>{peAll}
                                 << QStringList{QStringLiteral("对比度"),    QStringLiteral("HSV"),
                                                QStringLiteral("HSL"),       QStringLiteral("RGB调色"),
                                                QStringLiteral("过滤"),      QStringLiteral("均衡化"),
                                                QStringLiteral("碰撞效果"),  QStringLiteral("镜头效果"),
                                                QStringLiteral("波浪效果"),  QStringLiteral("形态效果"),
                                                QStringLiteral("纠偏+镜像"), QStringLiteral("伽玛校正"),
                                                QStringLiteral("锐化效果")}
                                 << QStringLiteral("全部特效");
}

void PreviewDialogTest::pages()
{
    QFETCH(std::vector<PreviewEffect>, effects);
    QFETCH(QStringList, tabs);
    QFETCH(QString, title);
    PreviewDialog dialog(requestFor(colourPage(), effects));
    auto *tabWidget = dialog.findChild<QTabWidget *>();
    QVERIFY(tabWidget);
    QStringList shown;
    for (int i = 0; i < tabWidget->count(); ++i)
        shown << tabWidget->tabText(i);
    QCOMPARE(shown, tabs);
    QCOMPARE(dialog.windowTitle(), title);
    // Every page starts where its effect changes nothing, but equalization, which starts
    // on the whole range of levels.
    for (EffectPage *page : dialog.pages()) {
        // A small 60×40 page keeps applying each page's defaults cheap.
        const QImage image = colourPage(60, 40);
        const QImage applied = applyEffectSettings(image, page->settings());
        // The page title is the failure message, so a page whose defaults change the image is
        // named.
        QVERIFY2(applied == image || page->effect() == peEqualize, qPrintable(page->title()));
    }
    QCOMPARE(child<QPushButton>(dialog, "resetButton")->text(), QStringLiteral("Reset"));
    QCOMPARE(child<QPushButton>(dialog, "previewButton")->text(), QStringLiteral("Preview"));
    QCOMPARE(child<QCheckBox>(dialog, "lockPreview")->text(), QStringLiteral("Lock Preview"));
    QCOMPARE(dialogButton(dialog, QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(dialogButton(dialog, QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
}

void PreviewDialogTest::sizeAndFrame_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<QSize>("size");
    // The sizes scale linearly from 96 dpi: 548 × 1.25 = 685, and 454 × 1.25 = 567.5, shown as
    // 568. At 192 dpi both are doubled.
    QTest::newRow("96 dpi") << 96.0 << QSize(548, 454);
    QTest::newRow("120 dpi") << 120.0 << QSize(685, 568);
    QTest::newRow("144 dpi") << 144.0 << QSize(822, 681);
    QTest::newRow("192 dpi") << 192.0 << QSize(1096, 908);
}

void PreviewDialogTest::sizeAndFrame()
{
    QFETCH(double, dpi);
    QFETCH(QSize, size);
    QCOMPARE(previewDialogSize(dpi), size);

    QScreen *screen = QGuiApplication::primaryScreen();
    // The dialog sizes itself for the primary screen's logical dpi, so the expected size is
    // computed the same way rather than taken from the table row.
    const QSize onThisScreen = previewDialogSize(screen->logicalDotsPerInch());
    const QPoint screenCentre = screen->availableGeometry().center();

    // A single-effect dialog is fixed: its size, minimum and maximum are all equal.
    PreviewDialog fixed(requestFor(colourPage(), {peContrast}));
    QCOMPARE(fixed.size(), onThisScreen);
    QCOMPARE(fixed.minimumSize(), onThisScreen);
    QCOMPARE(fixed.maximumSize(), onThisScreen);
    QVERIFY(!fixed.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!fixed.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    QVERIFY(fixed.windowFlags().testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(fixed.isModal());
    // The dialog is centred to within 2 pixels, measured as a Manhattan distance, on the available
    // geometry of the primary screen.
    QVERIFY((fixed.geometry().center() - screenCentre).manhattanLength() <= 2);

    PreviewDialog sizeable(requestFor(colourPage(), {peAll}));
    QCOMPARE(sizeable.size(), onThisScreen);
    QVERIFY(sizeable.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // The all-effects dialog can grow and shrink around its starting size.
    QVERIFY(sizeable.maximumSize().width() > onThisScreen.width());
    QVERIFY(sizeable.minimumSize().width() < onThisScreen.width());
    QVERIFY((sizeable.geometry().center() - screenCentre).manhattanLength() <= 2);
}

void PreviewDialogTest::lockedPreviewFollowsEveryChange()
{
    const QImage page = colourPage();
    PreviewDialog dialog(requestFor(page, {peContrast}, {}, true));
    QVERIFY(showAndSettle(dialog));
    // A locked preview needs no button, so the button is hidden.
    QVERIFY(child<QPushButton>(dialog, "previewButton")->isHidden());
    QCOMPARE(*dialog.shownSettings(), PreviewSettings(EffectParams{ContrastParams{}}));

    // The operator drags the contrast slider: the result follows without a button.
    QSlider *slider = number(dialog, "contrast")->slider();
    // The slider needs focus for the key clicks. Each Right press moves it by one step, so three
    // presses give contrast 3, as checked below.
    slider->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(slider, Qt::Key_Right);
    QTRY_VERIFY_WITH_TIMEOUT(settled(dialog), 5000);
    QCOMPARE(*dialog.shownSettings(), PreviewSettings(EffectParams{ContrastParams{3, 0}}));
    QVERIFY(frameMatchesAccepted(dialog, page, {}));
    // Requires the frame to differ from the untouched source, so a frame that merely copied the
    // source cannot pass the match check.
    QVERIFY(dialog.shownFrame() != dialog.shownSource().image.convertToFormat(QImage::Format_RGB888));

    // Changing the spin box instead of the slider must move the preview too; the contrast of 3 is
    // kept.
    number(dialog, "brightness")->spinBox()->setValue(-40);
    QTRY_VERIFY_WITH_TIMEOUT(settled(dialog), 5000);
    QCOMPARE(*dialog.shownSettings(), PreviewSettings(EffectParams{ContrastParams{3, -40}}));
}

void PreviewDialogTest::unlockedPreviewWaitsForTheButton()
{
    const QImage page = colourPage();
    // Unlocked, so the Preview button is shown and changes alone start no frame.
    PreviewDialog dialog(requestFor(page, {peAll}, {}, false));
    QVERIFY(showAndSettle(dialog));
    QPushButton *previewButton = child<QPushButton>(dialog, "previewButton");
    QVERIFY(!previewButton->isHidden());
    const QImage before = dialog.shownFrame();

    dialog.setCurrentPage(3); // RGB
    // Any frame the page switch starts must finish first, so the framePending check below reflects
    // only the spin box change.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.framePending(), 5000);
    number(dialog, "red")->spinBox()->setValue(120);
    // Waits 100 ms so a queued recompute would have time to start; none must start.
    QTest::qWait(100);
    QVERIFY(!dialog.framePending());
    // The RGB page's defaults are still shown, and the frame is unchanged.
    QCOMPARE(*dialog.shownSettings(), PreviewSettings(EffectParams{RgbParams{}}));
    QCOMPARE(dialog.shownFrame(), before);

    QTest::mouseClick(previewButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(settled(dialog), 5000);
    QCOMPARE(*dialog.shownSettings(), PreviewSettings(EffectParams{RgbParams{120, 0, 0}}));
    QVERIFY(frameMatchesAccepted(dialog, page, {}));

    // Ticking the box brings the preview up to date and hides the button.
    number(dialog, "green")->spinBox()->setValue(-30);
    QTest::qWait(50);
    QCOMPARE(*dialog.shownSettings(), PreviewSettings(EffectParams{RgbParams{120, 0, 0}}));
    // Ticking the box, without the Preview button, brings the newest values (green −30) into the
    // preview.
    child<QCheckBox>(dialog, "lockPreview")->setChecked(true);
    // The button is hidden as soon as the box is ticked, before any frame.
    QVERIFY(previewButton->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(settled(dialog), 5000);
    QCOMPARE(*dialog.shownSettings(), PreviewSettings(EffectParams{RgbParams{120, -30, 0}}));
}

void PreviewDialogTest::burstOfChangesComputesTheNewest()
{
    // A large 1200×900 page makes each sharpen frame take noticeable time.
    PreviewDialog dialog(requestFor(colourPage(1200, 900), {peSharpen}));
    QVERIFY(showAndSettle(dialog));
    // The spy starts after the first frame, so it counts only the frames the burst causes.
    QSignalSpy frames(&dialog, &PreviewDialog::frameShown);
    // A slider dragged faster than frames are computed: fifty changes before the event loop
    // runs again.
    NumberControl *window = number(dialog, "window");
    // Fifty setValue calls in a row, with no return to the event loop between them.
    for (int w = 2; w <= 51; ++w)
        window->slider()->setValue(w);
    QTRY_VERIFY_WITH_TIMEOUT(settled(dialog), 5000);
    // A further pause lets any stray late frame arrive before the frames are counted.
    QTest::qWait(50);
    // Only the last window value, 51, reaches the shown settings.
    QCOMPARE(*dialog.shownSettings(), PreviewSettings(EffectParams{SharpenParams{10, 51}}));
    // At most two frames for fifty changes, so the values in between are not each computed.
    QVERIFY2(frames.count() <= 2, qPrintable(QString::number(frames.count())));
}

void PreviewDialogTest::resetRestoresThePageDefaults()
{
    const QImage page = colourPage();
    const QRect selection(100, 80, 300, 200);
    PreviewDialog dialog(requestFor(page, {peAll}, selection));
    QVERIFY(showAndSettle(dialog));

    dialog.setCurrentPage(0);
    number(dialog, "contrast")->setValue(25);
    number(dialog, "brightness")->setValue(-10);
    QTRY_VERIFY_WITH_TIMEOUT(settled(dialog), 5000);
    QTest::mouseClick(child<QPushButton>(dialog, "resetButton"), Qt::LeftButton);
    // Reset acts at once: the settings and the slider are back to defaults before any events are
    // processed.
    QCOMPARE(dialog.currentPage()->settings(), PreviewSettings(EffectParams{ContrastParams{}}));
    QCOMPARE(number(dialog, "contrast")->slider()->value(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(settled(dialog), 5000);

    // A page placed on the image goes back to the selection's centre.
    dialog.setCurrentPage(7); // lens
    const PreviewSettings lensDefaults = dialog.currentPage()->settings();
    // The lens page starts centred on the selection: QRect(100, 80, 300, 200).center() is ((100 +
    // 399) / 2, (80 + 279) / 2) = (249, 179).
    QCOMPARE(std::get<LensParams>(std::get<EffectParams>(lensDefaults)).centre, selection.center());
    number(dialog, "centreX")->setValue(120);
    number(dialog, "refraction")->setValue(2.5);
    QTest::mouseClick(child<QPushButton>(dialog, "resetButton"), Qt::LeftButton);
    QCOMPARE(dialog.currentPage()->settings(), lensDefaults);

    // Reset touches only the page shown.
    dialog.setCurrentPage(12); // sharpen
    // The sharpen window is changed, then the view moves to RGB, so the Reset pressed below
    // happens on the RGB page.
    number(dialog, "window")->setValue(9);
    dialog.setCurrentPage(3); // RGB
    number(dialog, "blue")->setValue(50);
    QTest::mouseClick(child<QPushButton>(dialog, "resetButton"), Qt::LeftButton);
    // The sharpen page keeps window 9 while the RGB page returns to its defaults.
    QCOMPARE(dialog.pages()[12]->settings(), PreviewSettings(EffectParams{SharpenParams{10, 9}}));
    QCOMPARE(dialog.pages()[3]->settings(), PreviewSettings(EffectParams{RgbParams{}}));
}

void PreviewDialogTest::closing_data()
{
    QTest::addColumn<bool>("lockAtStart");
    QTest::addColumn<bool>("toggleLock");
    QTest::addColumn<bool>("pressOk");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("lockAfter");
    QTest::addColumn<QString>("log");
    // The expected log line whenever OK is pressed, whether or not the lock was toggled.
    const QString line = QStringLiteral("Contrast 25 Brightness -10");
    // On OK, lockAfter is the box's state at close. On Cancel, the lock goes back to its starting
    // state: unticking and then cancelling still gives true.
    QTest::newRow("ok, locked") << true << false << true << true << true << line;
    QTest::newRow("ok after unticking") << true << true << true << true << false << line;
    QTest::newRow("ok after ticking") << false << true << true << true << true << line;
    QTest::newRow("cancel after unticking") << true << true << false << false << true << QString();
    QTest::newRow("cancel, unlocked") << false << false << false << false << false << QString();
}

void PreviewDialogTest::closing()
{
    QFETCH(bool, lockAtStart);
    QFETCH(bool, toggleLock);
    QFETCH(bool, pressOk);
    QFETCH(bool, accepted);
    QFETCH(bool, lockAfter);
    QFETCH(QString, log);

    PreviewResult result;
    const bool shown = runDialog(
        requestFor(colourPage(), {peContrast}, {}, lockAtStart), result, [&](PreviewDialog &dialog) {
            // One value goes through the spin box and one through the slider, so both kinds of
            // control are checked to feed the settings.
            number(dialog, "contrast")->spinBox()->setValue(25);
            number(dialog, "brightness")->slider()->setValue(-10);
            if (toggleLock)
                QTest::mouseClick(child<QCheckBox>(dialog, "lockPreview"), Qt::LeftButton, {}, QPoint(4, 4));
            QTest::mouseClick(dialogButton(dialog, pressOk ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                              Qt::LeftButton);
        });
    QVERIFY(shown);
    QCOMPARE(result.accepted, accepted);
    QCOMPARE(result.lockPreview, lockAfter);
    QCOMPARE(result.logLine, log);
    // The settings are checked only when the dialog was accepted; on Cancel they are not compared.
    if (accepted)
        QCOMPARE(result.settings, PreviewSettings(EffectParams{ContrastParams{25, -10}}));
}

void PreviewDialogTest::previewShowsWhatOkGives_data()
{
    QTest::addColumn<QImage>("page");
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<PreviewSettings>("settings");
    // Effects previewed 1:1 whose result inside the part does not depend on pixels outside
    // it: the preview must equal that part of the accepted result.
    QTest::addColumn<bool>("exactPart");

    // The 1600×1200 page is larger than the preview pane, so non-pixel effects on it are previewed
    // reduced, while pixel effects take a 1:1 part.
    const QImage colour = colourPage(1600, 1200);
    const QImage mono = monoPage(900, 700);
    const QRect selection(300, 200, 900, 700);
    QTest::newRow("contrast, selection")
        << colour << selection << PreviewSettings(EffectParams{ContrastParams{25, -10}}) << false;
    QTest::newRow("contrast, 1-bit page")
        << mono << QRect() << PreviewSettings(EffectParams{ContrastParams{40, 20}}) << false;
    QTest::newRow("rotate, selection")
        << colour << selection << PreviewSettings(RotateSettings{12.5, true, false}) << false;
    QTest::newRow("rotate, 1-bit page grows")
        << mono << QRect() << PreviewSettings(RotateSettings{-30, false, true}) << false;
    // A quarter turn of the 900×700 selection gives a 700×900 result, so the part no longer has
    // the page's shape.
    QTest::newRow("quarter turn, oblong selection")
        << colour << selection << PreviewSettings(RotateSettings{90, false, false}) << false;
    // The whole page, selected and turned 30 degrees, grows, so acceptedUnderPreview falls back to
    // the whole accepted image.
    QTest::newRow("rotate, whole page selected grows")
        << colour << colour.rect() << PreviewSettings(RotateSettings{30, false, false}) << false;
    // Selections small enough to be previewed 1:1.
    const QImage small = colourPage(400, 300);
    const QRect oblong(60, 40, 170, 90);
    QTest::newRow("quarter turn, small oblong selection")
        << small << oblong << PreviewSettings(RotateSettings{-90, false, false}) << false;
    QTest::newRow("rotate and mirror, small selection")
        << small << oblong << PreviewSettings(RotateSettings{12.5, false, true}) << false;
    QTest::newRow("quarter turn, small 1-bit selection")
        << monoPage(400, 300) << QRect(61, 40, 171, 90) << PreviewSettings(RotateSettings{90, true, false})
        << false;
    // The only row whose frame is compared pixel for pixel with the same part of the accepted
    // result.
    QTest::newRow("lens, selection") << colour << selection
                                     << PreviewSettings(EffectParams{LensParams{QPoint(700, 500), 80, 2.0}})
                                     << true;
    QTest::newRow("erode, 1-bit page")
        << mono << QRect() << PreviewSettings(EffectParams{MorphParams{MorphKind::Erode, 5}}) << false;
    QTest::newRow("wave, selection") << colour << selection
                                     << PreviewSettings(EffectParams{WaveParams{6, 30, 90, true, QPoint()}})
                                     << false;
}

void PreviewDialogTest::previewShowsWhatOkGives()
{
    QFETCH(QImage, page);
    QFETCH(QRect, selection);
    QFETCH(PreviewSettings, settings);
    QFETCH(bool, exactPart);

    // The page matching the settings is chosen before show(), so the first frame is already for
    // that effect.
    PreviewDialog dialog(requestFor(page, {peAll}, selection));
    for (EffectPage *p : dialog.pages())
        if (p->effect() == effectOf(settings))
            dialog.setCurrentPage(int(dialog.pages().indexOf(p)));
    QVERIFY(showAndSettle(dialog));
    // The lock is on by default, so setting the page's values starts a frame without the button.
    dialog.currentPage()->setSettings(settings);
    QTRY_VERIFY_WITH_TIMEOUT(settled(dialog), 5000);
    QCOMPARE(*dialog.shownSettings(), settings);

    const PreviewSource source = dialog.shownSource();
    const QRect area = effectiveRegion(page, selection);
    const QSize pane = dialog.findChild<QWidget *>(QStringLiteral("resultPreview"))->size();
    // Never the full page: at most the size of the pane.
    QVERIFY(source.image.width() <= pane.width() && source.image.height() <= pane.height());
    // Pixel effects preview a 1:1 part that lies inside the effective region, holding the page's
    // pixels in view format.
    if (isPixelEffect(effectOf(settings))) {
        QCOMPARE(source.scale, 1.0);
        const QRect part(source.origin, source.image.size());
        QVERIFY(area.contains(part));
        QCOMPARE(source.image, toViewFormat(page).copy(part));
    } else {
        // The whole part being changed, reduced.
        QCOMPARE(source.origin, area.topLeft());
        // Dividing both sides by scale: the source is within 2 frame pixels of the region's width
        // times scale. For example, 900 × 0.4 = 360 allows 358 to 362.
        QVERIFY(std::abs(source.image.width() / source.scale - area.width()) <= 2 / source.scale);
        QVERIFY(std::abs(source.image.height() / source.scale - area.height()) <= 2 / source.scale);
    }
    const QImage accepted = applyEffectSettings(page, settings, selection);
    if (exactPart) {
        // Sampling positions differ in their last bits between page and part coordinates;
        // OpenCV interpolates in 1/32 pixel steps, so a level may differ by 1/32 of a step.
        const QImage part = accepted.copy(QRect(source.origin, source.image.size()));
        QCOMPARE(dialog.shownFrame().size(), part.size());
        // 255 / 32 + 1 in integer arithmetic is 7 + 1 = 8 levels.
        QVERIFY(maxChannelDifference(dialog.shownFrame(), part) <= 255 / 32 + 1);
    } else if (!isPixelEffect(effectOf(settings))) {
        // A 1:1 source gives the accepted pixels exactly; a reduced one, an average of them.
        QVERIFY(frameMatchesAccepted(dialog, page, selection));
    } else {
        // A neighbourhood effect on a part differs from the accepted page only along the
        // part's edges, where the page has neighbours the part lacks.
        QVERIFY(frameMatchesAccepted(dialog, page, selection, kEdgeTolerance));
    }
    // A 1:1 part previews in the format the page will have: a 1-bit page stays 1-bit only
    // where the accepted result does.
    if (isPixelEffect(effectOf(settings)))
        QCOMPARE(dialog.shownFrame().format(), accepted.format());
}

void PreviewDialogTest::autoDeskewSetsTheAngle_data()
{
    QTest::addColumn<QImage>("page");
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<double>("angle");
    const QImage text = test::textPage(100);
    QTest::newRow("colour, 4 degrees")
        << test::turned(text, 4).convertToFormat(QImage::Format_RGB888) << QRect() << -4.0;
    QTest::newRow("1-bit in feeder border, -7 degrees")
        << test::toMono(test::turned(text, -7, true)) << QRect() << 7.0;
    const QImage skewed = test::turned(text, 3).convertToFormat(QImage::Format_RGB888);
    // The selection drops 80 pixels on each side and covers half the page's height from row 150.
    QTest::newRow("selection of a skewed page")
        << skewed << QRect(80, 150, skewed.width() - 160, skewed.height() / 2) << -3.0;
    // A blank 827×1169 page has no lines to measure, so it expects 0.
    QImage blank(827, 1169, QImage::Format_RGB888);
    blank.fill(Qt::white);
    QTest::newRow("blank page") << blank << QRect() << 0.0;
}

void PreviewDialogTest::autoDeskewSetsTheAngle()
{
    QFETCH(QImage, page);
    QFETCH(QRect, selection);
    QFETCH(double, angle);
    PreviewDialog dialog(requestFor(page, {peRotate}, selection));
    QVERIFY(showAndSettle(dialog));
    // The angle is set to 33 first, so a result near 0 on the blank page shows that Auto Deskew
    // wrote the value rather than leaving it as it was.
    number(dialog, "angle")->setValue(33);
    QTest::mouseClick(child<QPushButton>(dialog, "autoDeskew"), Qt::LeftButton);
    const double measured = number(dialog, "angle")->value();
    // The measured angle must be within 0.2 degrees of the expected one.
    QVERIFY2(std::abs(measured - angle) <= 0.2, qPrintable(QString::number(measured)));
    // The operator sees the straightened page in the preview.
    QTRY_VERIFY_WITH_TIMEOUT(settled(dialog), 5000);
    // The preview must show exactly the angle now in the control, with no rounding between the
    // two.
    QCOMPARE(std::get<RotateSettings>(*dialog.shownSettings()).angle, measured);
    // Without a selection the turned page grows.
    if (angle != 0.0 && selection.isEmpty())
        QVERIFY(dialog.shownFrame().size() != dialog.shownSource().image.size());
}

void PreviewDialogTest::filterFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("loads");
    // Three rows of three weights, a divisor and a bias, which must load as the parameters given
    // at the expected value below.
    QTest::newRow("filter file") << QByteArray(
                                        "digitizer-filter 1\n1 2 1\n2 4 2\n1 2 1\ndivisor 16\nbias 3\n")
                                 << true;
    // A missing row, a non-filter file and a zero divisor must each be rejected with an error box.
    QTest::newRow("missing row") << QByteArray("digitizer-filter 1\n1 2 1\n2 4 2\ndivisor 16\n") << false;
    QTest::newRow("not a filter file") << QByteArray("\x89PNG\r\n\x1a\n") << false;
    QTest::newRow("divisor 0") << QByteArray("digitizer-filter 1\n0 0 0\n0 1 0\n0 0 0\ndivisor 0\n") << false;
}

void PreviewDialogTest::filterFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, loads);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The file name is non-ASCII, and the error box text must quote it.
    const QString path = dir.filePath(QStringLiteral("滤镜.flt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    // The checks below read the open requests and message boxes recorded on prompts, and set the
    // answers that the load and save buttons get.
    test::FakePrompts prompts;
    PreviewDialog dialog(requestFor(colourPage(), {peUserFilt}));
    QVERIFY(showAndSettle(dialog));
    // The sharpen preset first, so that "unchanged" is not the default.
    auto *presets = child<QComboBox>(dialog, "presets");
    presets->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so it is
    // emitted here to apply the preset as the operator's choice would.
    emit presets->activated(1);
    const PreviewSettings before = dialog.currentPage()->settings();
    QCOMPARE(before, PreviewSettings(EffectParams{userFilterPresets()[1].params}));

    prompts.openAnswers = {path};
    QTest::mouseClick(child<QPushButton>(dialog, "loadFilter"), Qt::LeftButton);
    QCOMPARE(prompts.openRequests.size(), 1);
    if (loads) {
        QVERIFY(prompts.boxes.isEmpty());
        const UserFilterParams expected{{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16, 3};
        QCOMPARE(dialog.currentPage()->settings(), PreviewSettings(EffectParams{expected}));
        // After a file is loaded, no preset is shown as chosen.
        QCOMPARE(presets->currentIndex(), -1);
        QTRY_VERIFY_WITH_TIMEOUT(settled(dialog), 5000);

        // Saved under a name without suffix, it comes back as the same filter.
        prompts.saveAnswers = {SaveFileAnswer{dir.filePath(QStringLiteral("copy")), 1}};
        QTest::mouseClick(child<QPushButton>(dialog, "saveFilter"), Qt::LeftButton);
        QVERIFY(prompts.boxes.isEmpty());
        QCOMPARE(loadFilterFile(dir.filePath(QStringLiteral("copy.flt"))), expected);
    } else {
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes[0].icon, BoxIcon::Error);
        QVERIFY2(prompts.boxes[0].text.contains(QStringLiteral("滤镜.flt")),
                 qPrintable(prompts.boxes[0].text));
        // A rejected file leaves both the settings and the chosen preset as they were.
        QCOMPARE(dialog.currentPage()->settings(), before);
        QCOMPARE(presets->currentIndex(), 1);
    }
}

void PreviewDialogTest::rotateLogLine_data()
{
    QTest::addColumn<PreviewSettings>("settings");
    QTest::addColumn<QString>("line");
    // Angles are written to hundredths and flips as 0 or 1.
    QTest::newRow("angle") << PreviewSettings(RotateSettings{3.5, false, false})
                           << QStringLiteral("Rotate 3.5 FlipH 0 FlipV 0");
    QTest::newRow("negative, flips") << PreviewSettings(RotateSettings{-12.25, true, true})
                                     << QStringLiteral("Rotate -12.25 FlipH 1 FlipV 1");
    QTest::newRow("rounded to hundredths") << PreviewSettings(RotateSettings{1.23456, false, true})
                                           << QStringLiteral("Rotate 1.23 FlipH 0 FlipV 1");
    // The angle is limited before it is written: 400 gives 180. A tiny negative value rounds to 0,
    // not −0.
    QTest::newRow("whole, beyond range")
        << PreviewSettings(RotateSettings{400, false, false}) << QStringLiteral("Rotate 180 FlipH 0 FlipV 0");
    QTest::newRow("tiny negative is 0") << PreviewSettings(RotateSettings{-0.001, false, false})
                                        << QStringLiteral("Rotate 0 FlipH 0 FlipV 0");
    QTest::newRow("contrast") << PreviewSettings(EffectParams{ContrastParams{25, -10}})
                              << QStringLiteral("Contrast 25 Brightness -10");
}

void PreviewDialogTest::rotateLogLine()
{
    QFETCH(PreviewSettings, settings);
    QFETCH(QString, line);
    QCOMPARE(logLine(settings), line);
}

QTEST_MAIN(PreviewDialogTest)
#include "test_previewdialog.moc"
