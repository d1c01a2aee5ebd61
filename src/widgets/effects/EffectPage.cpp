/*
 * Builds the settings page of each preview effect. EffectPage::create picks a build function,
 * which uses PageBuilder to lay out labelled controls in a grid, connect them to controlChanged,
 * and give the page a read function, a write function and the defaults. read turns the controls
 * into PreviewSettings, holding either an EffectParams alternative or RotateSettings; write sets
 * the controls from such settings. setSettings writes with change reports muted, then reports one
 * change, which runs the page's after-change hook before emitting changed. Some builders also use
 * the area, page image and selection from PageContext.
 */
#include "widgets/effects/EffectPage.h"
#include "core/imageops/Deskew.h"
#include "widgets/dialogs/Messages.h"
#include "widgets/dialogs/Prompts.h"
#include "widgets/effects/NumberControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
#include <array>
#include <memory>
#include <type_traits>

namespace dz
{

using namespace imageops;

namespace
{

template <class Params> Params paramsOf(const PreviewSettings &settings)
{
    // Throws std::bad_variant_access when the settings hold another alternative, such as
    // RotateSettings or another effect's parameters, so each write function must only receive its
    // own effect's settings.
    return std::get<Params>(std::get<EffectParams>(settings));
}

QString filterFileFilter()
{
    return QStringLiteral("滤镜文件(*.flt) (*.flt)");
}

QString allFilesFilter()
{
    // The pattern "*" matches every name, with or without a suffix.
    return QStringLiteral("所有文件(*.*) (*)");
}

QIcon swatch(const QColor &colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    QPainter painter(&pixmap);
    painter.setPen(Qt::darkGray);
    // With the default one-pixel pen the outline runs along the pixmap's outer pixels, so a white
    // swatch still shows its edge on a light button.
    painter.drawRect(0, 0, 15, 15);
    return QIcon(pixmap);
}

} // namespace

EffectPage::EffectPage(PreviewEffect effect, QWidget *parent) : QWidget(parent), m_effect(effect) {}

void EffectPage::setSettings(const PreviewSettings &settings)
{
    // Muting stops each control's setValue from reporting a change, so listeners never see a
    // half-written mix of old and new values; the single controlChanged after unmuting reports the
    // finished state.
    m_quiet = true;
    m_write(settings);
    m_quiet = false;
    controlChanged();
}

void EffectPage::controlChanged()
{
    // While muted, every control's change is dropped; setSettings and PageBuilder::finish mute
    // around their writes.
    if (m_quiet)
        return;
    // The hook runs before changed, so controls derived from the others, such as the filter preset
    // list, are up to date when listeners react.
    if (m_afterChange)
        m_afterChange();
    emit changed();
}

// Lays out a page as rows of label and control, and wires every control to the page's
// change signal.
class PageBuilder
{
  public:
    // PageBuilder writes the page's title, functions and defaults directly, and the grid becomes
    // the page's layout.
    PageBuilder(EffectPage *page, const QString &title) : m_page(page), m_grid(new QGridLayout(page))
    {
        page->m_title = title;
        page->setObjectName(title);
        // Column 0 holds the labels and column 1 the controls, which take all extra width.
        m_grid->setColumnStretch(1, 1);
    }

    EffectPage *page() const { return m_page; }
    QGridLayout *grid() const { return m_grid; }

    NumberControl *number(const char *name, const QString &label, double minimum, double maximum,
                          int decimals = 0)
    {
        auto *control = new NumberControl(minimum, maximum, decimals, m_page);
        control->setObjectName(QLatin1String(name));
        QObject::connect(control, &NumberControl::valueChanged, m_page, &EffectPage::controlChanged);
        addRow(label, control);
        return control;
    }

    QCheckBox *check(const char *name, const QString &text)
    {
        // Unlike number, check adds no row; the caller places the box with addRow, on its own or
        // beside other controls.
        auto *box = new QCheckBox(text, m_page);
        box->setObjectName(QLatin1String(name));
        QObject::connect(box, &QCheckBox::toggled, m_page, &EffectPage::controlChanged);
        return box;
    }

    QComboBox *combo(const char *name)
    {
        // The combo is neither connected nor placed: each caller connects the signal it needs
        // (currentIndexChanged for Morph, activated for the preset list) and places it itself.
        auto *box = new QComboBox(m_page);
        box->setObjectName(QLatin1String(name));
        return box;
    }

    void addRow(const QString &label, QWidget *control)
    {
        // Each call appends below the existing rows; an empty label leaves column 0 of that row
        // blank, as for the Wave check box.
        const int row = m_grid->rowCount();
        if (!label.isEmpty())
            m_grid->addWidget(new QLabel(label, m_page), row, 0);
        m_grid->addWidget(control, row, 1);
    }

    // Several small controls side by side in one row.
    void addRow(const QString &label, std::initializer_list<QWidget *> controls)
    {
        auto *holder = new QWidget(m_page);
        auto *layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        for (QWidget *w : controls) {
            // Moving the controls into the holder keeps them owned by the page through it, and the
            // trailing stretch keeps them packed to the left.
            w->setParent(holder);
            layout->addWidget(w);
        }
        layout->addStretch(1);
        addRow(label, holder);
    }

    void finish(PreviewSettings defaults, std::function<PreviewSettings()> read,
                std::function<void(const PreviewSettings &)> write)
    {
        // An empty stretching row below the last one keeps all rows together at the top of the
        // page.
        m_grid->setRowStretch(m_grid->rowCount(), 1);
        m_page->m_read = std::move(read);
        m_page->m_write = std::move(write);
        m_page->m_defaults = defaults;
        // Defaults are written muted, so building a page neither emits changed nor runs the
        // after-change hook.
        m_page->m_quiet = true;
        m_page->m_write(defaults);
        m_page->m_quiet = false;
    }

    void setFocus(std::function<QPoint()> focus) { m_page->m_focus = std::move(focus); }
    void setAfterChange(std::function<void()> after) { m_page->m_afterChange = std::move(after); }

  private:
    EffectPage *m_page;
    QGridLayout *m_grid;
};

namespace
{

void buildContrast(PageBuilder &b)
{
    auto *contrast =
        b.number("contrast", QStringLiteral("对比度"), ContrastParams::minValue, ContrastParams::maxValue);
    auto *brightness =
        b.number("brightness", QStringLiteral("亮度"), ContrastParams::minValue, ContrastParams::maxValue);
    // read and write capture the control pointers by value; the page owns both the controls and
    // these functions.
    b.finish(
        EffectParams{ContrastParams{}},
        [=] {
            return EffectParams{ContrastParams{contrast->intValue(), brightness->intValue()}};
        },
        [=](const PreviewSettings &s) {
            const auto p = paramsOf<ContrastParams>(s);
            contrast->setValue(p.contrast);
            brightness->setValue(p.brightness);
        });
}

template <class Params> void buildHueModel(PageBuilder &b, const QString &thirdLabel)
{
    auto *hue = b.number("hue", QStringLiteral("色调"), Params::minHue, Params::maxHue);
    auto *saturation = b.number("saturation", QStringLiteral("饱和度"), Params::minValue, Params::maxValue);
    auto *third = b.number("lightness", thirdLabel, Params::minValue, Params::maxValue);
    b.finish(
        EffectParams{Params{}},
        [=] {
            return EffectParams{Params{hue->intValue(), saturation->intValue(), third->intValue()}};
        },
        [=](const PreviewSettings &s) {
            const auto p = paramsOf<Params>(s);
            hue->setValue(p.hue);
            saturation->setValue(p.saturation);
            // The third control, named "lightness" on both pages, maps to `value` for HSV and to
            // `luminosity` for HSL. The discarded branch is not instantiated, so each type needs
            // only the field its own branch uses.
            if constexpr (std::is_same_v<Params, HsvParams>)
                third->setValue(p.value);
            else
                third->setValue(p.luminosity);
        });
}

void buildRgb(PageBuilder &b)
{
    auto *red = b.number("red", QStringLiteral("红色"), RgbParams::minValue, RgbParams::maxValue);
    auto *green = b.number("green", QStringLiteral("绿色"), RgbParams::minValue, RgbParams::maxValue);
    auto *blue = b.number("blue", QStringLiteral("蓝色"), RgbParams::minValue, RgbParams::maxValue);
    b.finish(
        EffectParams{RgbParams{}},
        [=] {
            return EffectParams{RgbParams{red->intValue(), green->intValue(), blue->intValue()}};
        },
        [=](const PreviewSettings &s) {
            const auto p = paramsOf<RgbParams>(s);
            red->setValue(p.red);
            green->setValue(p.green);
            blue->setValue(p.blue);
        });
}

void buildUserFilter(PageBuilder &b)
{
    EffectPage *page = b.page();
    auto spin = [page](const QString &name, int minimum, int maximum) {
        auto *box = new QSpinBox(page);
        box->setObjectName(name);
        box->setRange(minimum, maximum);
        box->setAlignment(Qt::AlignRight);
        return box;
    };

    auto *matrix = new QWidget(page);
    auto *matrixGrid = new QGridLayout(matrix);
    matrixGrid->setContentsMargins(0, 0, 0, 0);
    std::array<QSpinBox *, 9> values{};
    // Spin boxes go in reading order: i = 5 lands in row 1, column 2.
    for (int i = 0; i < 9; ++i) {
        values[size_t(i)] =
            spin(QStringLiteral("filter%1").arg(i), UserFilterParams::minValue, UserFilterParams::maxValue);
        values[size_t(i)]->setParent(matrix);
        matrixGrid->addWidget(values[size_t(i)], i / 3, i % 3);
    }
    auto *divisor =
        spin(QStringLiteral("divisor"), UserFilterParams::minDivisor, UserFilterParams::maxDivisor);
    auto *bias = spin(QStringLiteral("bias"), UserFilterParams::minBias, UserFilterParams::maxBias);
    auto *presets = b.combo("presets");
    for (const UserFilterPreset &preset : userFilterPresets())
        presets->addItem(preset.name);
    auto *load = new QPushButton(QStringLiteral("载入…"), page);
    load->setObjectName(QStringLiteral("loadFilter"));
    auto *save = new QPushButton(QStringLiteral("保存…"), page);
    save->setObjectName(QStringLiteral("saveFilter"));

    auto *side = new QWidget(page);
    auto *sideGrid = new QGridLayout(side);
    sideGrid->setContentsMargins(0, 0, 0, 0);
    sideGrid->addWidget(new QLabel(QStringLiteral("除数"), side), 0, 0);
    sideGrid->addWidget(divisor, 0, 1);
    sideGrid->addWidget(new QLabel(QStringLiteral("偏移"), side), 1, 0);
    sideGrid->addWidget(bias, 1, 1);
    sideGrid->addWidget(new QLabel(QStringLiteral("预设"), side), 2, 0);
    sideGrid->addWidget(presets, 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(load);
    buttons->addWidget(save);
    sideGrid->addLayout(buttons, 3, 0, 1, 2);
    for (QWidget *w :
         {static_cast<QWidget *>(divisor), static_cast<QWidget *>(bias), static_cast<QWidget *>(presets),
          static_cast<QWidget *>(load), static_cast<QWidget *>(save)})
        w->setParent(side);

    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("滤波矩阵"), page), 0, Qt::AlignTop);
    row->addWidget(matrix, 0, Qt::AlignTop);
    row->addSpacing(12);
    row->addWidget(side, 1, Qt::AlignTop);
    // The matrix and the side panel share one layout row that spans both grid columns, so this
    // page has no separate label column.
    b.grid()->addLayout(row, 0, 0, 1, 2);

    auto read = [=] {
        UserFilterParams p;
        for (size_t i = 0; i < 9; ++i)
            p.values[i] = values[i]->value();
        p.divisor = divisor->value();
        p.bias = bias->value();
        return p.clamped();
    };
    // Every matrix cell, the divisor and the bias report changes. The preset list does not,
    // because choosing a preset writes these controls through setSettings.
    for (QSpinBox *box : {values[0], values[1], values[2], values[3], values[4], values[5], values[6],
                          values[7], values[8], divisor, bias})
        QObject::connect(box, &QSpinBox::valueChanged, page, &EffectPage::controlChanged);
    // The preset list names the filter shown, or nothing once the values are edited by hand.
    b.setAfterChange([=] {
        const UserFilterParams current = read();
        const auto &all = userFilterPresets();
        const auto found = std::find_if(all.begin(), all.end(),
                                        [&](const UserFilterPreset &p) { return p.params == current; });
        // The blocker silences the list's own signals while it is moved. The list only acts on
        // activated, which programmatic changes never emit, so this update cannot load a preset.
        const QSignalBlocker block(presets);
        // A match selects that preset, so a loaded file whose values equal a preset makes the list
        // name it; -1 leaves the list showing no entry.
        presets->setCurrentIndex(found == all.end() ? -1 : int(found - all.begin()));
    });
    auto write = [=](const PreviewSettings &s) {
        const auto p = paramsOf<UserFilterParams>(s);
        // QSpinBox::setValue keeps a value outside the box's range within that range.
        for (size_t i = 0; i < 9; ++i)
            values[i]->setValue(p.values[i]);
        divisor->setValue(p.divisor);
        bias->setValue(p.bias);
    };
    // activated fires only on the operator's choice; setSettings then writes all of the preset's
    // values as one change.
    QObject::connect(presets, &QComboBox::activated, page, [page](int index) {
        const auto &all = userFilterPresets();
        if (index >= 0 && size_t(index) < all.size())
            page->setSettings(EffectParams{all[size_t(index)].params});
    });
    QObject::connect(load, &QPushButton::clicked, page, [page] {
        OpenFileRequest request;
        request.title = QStringLiteral("载入滤镜");
        request.nameFilters = {filterFileFilter(), allFilesFilter()};
        request.preview = false;
        // The file dialog opens over the page's top-level window.
        const QString path = prompts().openFile(page->window(), request);
        if (path.isEmpty())
            return;
        // Any exception while loading is shown in the application error box instead of leaving
        // this slot.
        try {
            page->setSettings(EffectParams{loadFilterFile(path)});
        } catch (const std::exception &e) {
            showApplicationError(e);
        }
    });
    QObject::connect(save, &QPushButton::clicked, page, [page, read] {
        SaveFileRequest request;
        request.title = QStringLiteral("保存滤镜");
        request.nameFilters = {filterFileFilter(), allFilesFilter()};
        request.preview = false;
        const std::optional<SaveFileAnswer> answer = prompts().saveFile(page->window(), request);
        if (!answer || answer->fileName.trimmed().isEmpty())
            return;
        QString path = answer->fileName.trimmed();
        // The ".flt" suffix is added only with the first filter and no suffix: "edge" becomes
        // "edge.flt", "edge.txt" stays, and "edge" saved under all files stays "edge".
        if (answer->filterIndex == 1 && QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".flt");
        try {
            // Saves what the controls show now, through the same read function that feeds the
            // preview.
            saveFilterFile(path, read());
        } catch (const std::exception &e) {
            showApplicationError(e);
        }
    });
    b.finish(
        EffectParams{UserFilterParams{}}, [=] { return EffectParams{read()}; }, write);
}

void buildEqualize(PageBuilder &b)
{
    auto *threshold = b.number("threshold", QStringLiteral("阈值(‰)"), EqualizeParams::minThreshold,
                               EqualizeParams::maxThreshold);
    auto *low =
        b.number("low", QStringLiteral("色阶下限"), EqualizeParams::minLevel, EqualizeParams::maxLevel);
    auto *high =
        b.number("high", QStringLiteral("色阶上限"), EqualizeParams::minLevel, EqualizeParams::maxLevel);
    b.finish(
        EffectParams{EqualizeParams{}},
        [=] {
            return EffectParams{EqualizeParams{threshold->intValue(), low->intValue(), high->intValue()}};
        },
        [=](const PreviewSettings &s) {
            const auto p = paramsOf<EqualizeParams>(s);
            threshold->setValue(p.threshold);
            low->setValue(p.low);
            high->setValue(p.high);
        });
}

// The largest sensible radius of a light or lens on the part being changed.
int reachOf(const QRect &area, int limit)
{
    // Returns the larger side, kept within 1..limit: a 640 by 480 area with a limit of 200 gives
    // 200, and an empty area gives 1.
    return std::clamp(std::max(area.width(), area.height()), 1, limit);
}

void buildBumpMap(PageBuilder &b, const PageContext &context)
{
    const QRect &area = context.area;
    // QRect::right() is left + width - 1, so the light can sit on any pixel column of the area,
    // e.g. 100..739 for an area 640 wide starting at 100.
    auto *x = b.number("lightX", QStringLiteral("光源 X"), area.left(), area.right());
    auto *y = b.number("lightY", QStringLiteral("光源 Y"), area.top(), area.bottom());
    auto *size = b.number("size", QStringLiteral("光照范围"), BumpMapParams::minSize,
                          reachOf(area, BumpMapParams::maxSize));
    auto *quantity = b.number("quantity", QStringLiteral("原图比例(%)"), BumpMapParams::minQuantity,
                              BumpMapParams::maxQuantity);
    EffectPage *page = b.page();
    auto *colour = new QPushButton(QStringLiteral("选择…"), page);
    colour->setObjectName(QStringLiteral("colour"));
    // The colour sits in a shared QColor because it has no value control of its own; the button
    // handler, read and write each hold the pointer and so see one value.
    auto current = std::make_shared<QColor>(Qt::white);
    auto showColour = [colour, current] { colour->setIcon(swatch(*current)); };
    QObject::connect(colour, &QPushButton::clicked, page, [=] {
        // The colour dialog opens on the current colour.
        const QColor chosen = QColorDialog::getColor(*current, page->window(), QStringLiteral("光源颜色"));
        // An invalid colour means the dialog was cancelled, and choosing the same colour again
        // reports no change. The new colour is stored as RGB, so later comparisons are not
        // affected by a different colour spec.
        if (chosen.isValid() && chosen != *current) {
            *current = chosen.toRgb();
            showColour();
            page->controlChanged();
        }
    });
    b.addRow(QStringLiteral("光源颜色"), {colour});

    BumpMapParams defaults;
    defaults.light = area.center();
    // Caps the default size at this area's control maximum; for a 30 by 20 area that limit is 30.
    defaults.size = std::min(defaults.size, reachOf(area, BumpMapParams::maxSize));
    // The focus point is the light position, read live from the X and Y controls.
    b.setFocus([=] { return QPoint(x->intValue(), y->intValue()); });
    b.finish(
        EffectParams{defaults},
        [=] {
            return EffectParams{BumpMapParams{QPoint(x->intValue(), y->intValue()), size->intValue(),
                                              *current, quantity->intValue()}};
        },
        [=](const PreviewSettings &s) {
            const auto p = paramsOf<BumpMapParams>(s);
            x->setValue(p.light.x());
            y->setValue(p.light.y());
            size->setValue(p.size);
            quantity->setValue(p.quantity);
            *current = p.colour.toRgb();
            // write sets the colour directly, so the swatch is refreshed here; no change is
            // reported for it, because setSettings reports one at the end.
            showColour();
        });
}

void buildLens(PageBuilder &b, const PageContext &context)
{
    const QRect &area = context.area;
    auto *x = b.number("centreX", QStringLiteral("中心 X"), area.left(), area.right());
    auto *y = b.number("centreY", QStringLiteral("中心 Y"), area.top(), area.bottom());
    auto *size =
        b.number("size", QStringLiteral("半径"), LensParams::minSize, reachOf(area, LensParams::maxSize));
    // The refraction control shows two decimals and is read back as a double.
    auto *refraction = b.number("refraction", QStringLiteral("折射率"), LensParams::minRefraction,
                                LensParams::maxRefraction, 2);
    LensParams defaults;
    // As for the bump map, the lens starts centred on the area, with its radius capped by the
    // area's reach.
    defaults.centre = area.center();
    defaults.size = std::min(defaults.size, reachOf(area, LensParams::maxSize));
    b.setFocus([=] { return QPoint(x->intValue(), y->intValue()); });
    b.finish(
        EffectParams{defaults},
        [=] {
            return EffectParams{
                LensParams{QPoint(x->intValue(), y->intValue()), size->intValue(), refraction->value()}};
        },
        [=](const PreviewSettings &s) {
            const auto p = paramsOf<LensParams>(s);
            x->setValue(p.centre.x());
            y->setValue(p.centre.y());
            size->setValue(p.size);
            refraction->setValue(p.refraction);
        });
}

void buildWave(PageBuilder &b)
{
    auto *amplitude =
        b.number("amplitude", QStringLiteral("振幅"), WaveParams::minAmplitude, WaveParams::maxAmplitude);
    auto *waveLength =
        b.number("waveLength", QStringLiteral("波长"), WaveParams::minWaveLength, WaveParams::maxWaveLength);
    auto *phase = b.number("phase", QStringLiteral("相位(度)"), WaveParams::minPhase, WaveParams::maxPhase);
    auto *reflective = b.check("reflective", QStringLiteral("边缘反射"));
    // The check box gets a row with an empty label, so it lines up under the number controls.
    b.addRow(QString(), reflective);
    b.finish(
        EffectParams{WaveParams{}},
        [=] {
            WaveParams p;
            p.amplitude = amplitude->intValue();
            p.waveLength = waveLength->intValue();
            p.phase = phase->intValue();
            p.reflective = reflective->isChecked();
            return EffectParams{p};
        },
        [=](const PreviewSettings &s) {
            const auto p = paramsOf<WaveParams>(s);
            amplitude->setValue(p.amplitude);
            waveLength->setValue(p.waveLength);
            phase->setValue(p.phase);
            reflective->setChecked(p.reflective);
        });
}

void buildMorph(PageBuilder &b)
{
    auto *kind = b.combo("kind");
    // Each entry stores its MorphKind as item data, which read and write use instead of the
    // entry's position.
    kind->addItem(QStringLiteral("腐蚀"), int(MorphKind::Erode));
    kind->addItem(QStringLiteral("膨胀"), int(MorphKind::Dilate));
    kind->addItem(QStringLiteral("开运算"), int(MorphKind::Open));
    kind->addItem(QStringLiteral("闭运算"), int(MorphKind::Close));
    EffectPage *page = b.page();
    // Connected here because combo() leaves combos unconnected; when write changes the entry, the
    // mute absorbs this signal.
    QObject::connect(kind, &QComboBox::currentIndexChanged, page, &EffectPage::controlChanged);
    b.addRow(QStringLiteral("类型"), {kind});
    auto *window =
        b.number("window", QStringLiteral("窗口大小"), MorphParams::minWindow, MorphParams::maxWindow);
    b.finish(
        EffectParams{MorphParams{}},
        [=] {
            return EffectParams{MorphParams{MorphKind(kind->currentData().toInt()), window->intValue()}};
        },
        [=](const PreviewSettings &s) {
            const auto p = paramsOf<MorphParams>(s);
            // findData gives -1 for a kind not in the list, which leaves no entry selected.
            kind->setCurrentIndex(kind->findData(int(p.kind)));
            window->setValue(p.window);
        });
}

void buildRotate(PageBuilder &b, const PageContext &context)
{
    auto *angle =
        b.number("angle", QStringLiteral("角度(度)"), RotateSettings::minAngle, RotateSettings::maxAngle, 2);
    auto *flipH = b.check("flipHorizontal", QStringLiteral("水平翻转"));
    auto *flipV = b.check("flipVertical", QStringLiteral("垂直翻转"));
    // Both flip boxes share one unlabelled row.
    b.addRow(QString(), {flipH, flipV});
    EffectPage *page = b.page();
    auto *deskew = new QPushButton(QStringLiteral("自动纠偏"), page);
    deskew->setObjectName(QStringLiteral("autoDeskew"));
    deskew->setToolTip(QStringLiteral("测量文字行的倾斜，设置摆正页面的角度"));
    b.addRow(QString(), {deskew});
    // The image and selection are copied when the page is built, so auto-deskew measures the page
    // as it was at that moment.
    const QImage image = context.page;
    const QRect selection = context.selection;
    QObject::connect(deskew, &QPushButton::clicked, page, [=] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            const double measured = imageops::measureSkew(image, selection);
            // The wait cursor is restored before the angle is set or the error is shown, so the
            // error box does not appear under it.
            QApplication::restoreOverrideCursor();
            angle->setValue(measured);
        } catch (const std::exception &e) {
            QApplication::restoreOverrideCursor();
            showApplicationError(e);
        }
    });
    // Rotation settings are their own PreviewSettings alternative rather than an EffectParams
    // entry, so the defaults, read and write use RotateSettings directly.
    b.finish(
        RotateSettings{},
        [=] {
            return RotateSettings{angle->value(), flipH->isChecked(), flipV->isChecked()}.clamped();
        },
        [=](const PreviewSettings &s) {
            const auto r = std::get<RotateSettings>(s);
            angle->setValue(r.angle);
            flipH->setChecked(r.flipHorizontal);
            flipV->setChecked(r.flipVertical);
        });
}

void buildGamma(PageBuilder &b)
{
    auto *gamma =
        b.number("gamma", QStringLiteral("伽玛值"), GammaParams::minGamma, GammaParams::maxGamma, 2);
    auto *red = b.check("red", QStringLiteral("红"));
    auto *green = b.check("green", QStringLiteral("绿"));
    auto *blue = b.check("blue", QStringLiteral("蓝"));
    // The three channel boxes sit side by side in one row.
    b.addRow(QStringLiteral("通道"), {red, green, blue});
    b.finish(
        EffectParams{GammaParams{}},
        [=] {
            return EffectParams{
                GammaParams{gamma->value(), red->isChecked(), green->isChecked(), blue->isChecked()}};
        },
        [=](const PreviewSettings &s) {
            const auto p = paramsOf<GammaParams>(s);
            gamma->setValue(p.gamma);
            red->setChecked(p.red);
            green->setChecked(p.green);
            blue->setChecked(p.blue);
        });
}

void buildSharpen(PageBuilder &b)
{
    auto *amplitude = b.number("amplitude", QStringLiteral("强度"), SharpenParams::minAmplitude,
                               SharpenParams::maxAmplitude);
    auto *window =
        b.number("window", QStringLiteral("窗口大小"), SharpenParams::minWindow, SharpenParams::maxWindow);
    b.finish(
        EffectParams{SharpenParams{}},
        [=] {
            return EffectParams{SharpenParams{amplitude->intValue(), window->intValue()}};
        },
        [=](const PreviewSettings &s) {
            const auto p = paramsOf<SharpenParams>(s);
            amplitude->setValue(p.amplitude);
            window->setValue(p.window);
        });
}

QString titleOf(PreviewEffect effect)
{
    switch (effect) {
    case peContrast:
        return QStringLiteral("对比度");
    case peHSV:
        return QStringLiteral("HSV");
    case peHSL:
        return QStringLiteral("HSL");
    case peRGB:
        return QStringLiteral("RGB调色");
    case peUserFilt:
        return QStringLiteral("过滤");
    case peEqualize:
        return QStringLiteral("均衡化");
    case peBumpMap:
        return QStringLiteral("碰撞效果");
    case peLens:
        return QStringLiteral("镜头效果");
    case peWave:
        return QStringLiteral("波浪效果");
    case peMorph:
        return QStringLiteral("形态效果");
    case peRotate:
        return QStringLiteral("纠偏+镜像");
    case peGamma:
        return QStringLiteral("伽玛校正");
    case peSharpen:
        return QStringLiteral("锐化效果");
    // peAll and peFFT have no settings page and get an empty title.
    case peAll:
    case peFFT:
        break;
    }
    return QString();
}

} // namespace

EffectPage *EffectPage::create(PreviewEffect effect, const PageContext &context, QWidget *parent)
{
    auto *page = new EffectPage(effect, parent);
    // The builder sets the title and the grid layout before any controls are added.
    PageBuilder b(page, titleOf(effect));
    switch (effect) {
    case peContrast:
        buildContrast(b);
        break;
    case peHSV:
        buildHueModel<HsvParams>(b, QStringLiteral("明度"));
        break;
    case peHSL:
        buildHueModel<HslParams>(b, QStringLiteral("亮度"));
        break;
    case peRGB:
        buildRgb(b);
        break;
    case peUserFilt:
        buildUserFilter(b);
        break;
    case peEqualize:
        buildEqualize(b);
        break;
    case peBumpMap:
        buildBumpMap(b, context);
        break;
    case peLens:
        buildLens(b, context);
        break;
    case peWave:
        buildWave(b);
        break;
    case peMorph:
        buildMorph(b);
        break;
    case peRotate:
        buildRotate(b, context);
        break;
    case peGamma:
        buildGamma(b);
        break;
    case peSharpen:
        buildSharpen(b);
        break;
    case peAll:
    case peFFT:
        // For effects without a page, the half-built page is deleted and null is returned, so
        // callers must check the result.
        delete page;
        return nullptr;
    }
    return page;
}

} // namespace dz
