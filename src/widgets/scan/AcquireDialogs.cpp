/*
 * Implements WidgetAcquireUi with four modal Qt dialogs: a device list, scanner settings, a
 * camera-card image picker and a progress window. The settings dialog builds one OptionEditor per
 * usable option descriptor and places the primary options in a basic group, the rest under their
 * device groups. Whenever a checkbox or combo changes, it passes the current settings to the probe
 * and updates each editor from the descriptors the probe returns. editScanSettings writes the
 * dialog's values and after-scan choices into the caller's ScanSettings only when the operator
 * accepts. The card dialog loads one thumbnail per event-loop turn.
 */
#include "widgets/scan/AcquireDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace dz
{

namespace
{

// ------------------------------------------------------------------ source list

class SourceDialog : public QDialog
{
  public:
    // A `current` outside [0, count) selects no row, so OK starts disabled.
    SourceDialog(QWidget *parent, const QStringList &entries, int current) : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("Select Acquire Device"));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Select an acquisition device:"), this));
        m_list = new QListWidget(this);
        m_list->addItems(entries);
        layout->addWidget(m_list);
        auto *buttons = new QDialogButtonBox(this);
        m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
        buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
        // OK is enabled only while a row is selected. Without a selection chosen() returns -1,
        // which chooseSource treats like Cancel.
        connect(m_list, &QListWidget::itemSelectionChanged, this,
                [this] { m_ok->setEnabled(!m_list->selectedItems().isEmpty()); });
        if (current >= 0 && current < m_list->count())
            m_list->setCurrentRow(current);
        m_ok->setEnabled(!m_list->selectedItems().isEmpty());
    }
    int chosen() const { return m_list->selectedItems().isEmpty() ? -1 : m_list->currentRow(); }

  private:
    QListWidget *m_list = nullptr;
    QPushButton *m_ok = nullptr;
};

// ------------------------------------------------------------------ scanner settings

QString unitSuffix(SaneOption::Unit unit)
{
    // Each suffix starts with a space so it can be appended to a number or used as a spin-box
    // suffix. Unit::None gives an empty string.
    switch (unit) {
    case SaneOption::Unit::Pixel:
        return QStringLiteral(" 像素");
    case SaneOption::Unit::Bit:
        return QStringLiteral(" 位");
    case SaneOption::Unit::Mm:
        return QStringLiteral(" 毫米");
    case SaneOption::Unit::Dpi:
        return QStringLiteral(" dpi");
    case SaneOption::Unit::Percent:
        return QStringLiteral(" %");
    case SaneOption::Unit::Microsecond:
        return QStringLiteral(" 微秒");
    case SaneOption::Unit::None:
        break;
    }
    return {};
}

QString numberText(double v)
{
    // Uses up to 10 significant digits with no trailing zeros: 300 prints as "300" and 0.5 as
    // "0.5".
    return QString::number(v, 'g', 10);
}

// Both applyPaper and matchingPaper compare the dimensions against the scan-area coordinates.
struct PaperSize {
    const char *label;
    double width, height; // millimetres
};

// One editor per option; reads the operator's value back.
class OptionEditor
{
  public:
    // The widget depends on type and constraint. Bool gets a checkbox. A String with a list gets a
    // combo; any other String gets a line edit. An Int or Fixed word list gets a combo whose items
    // carry each word as data; any other Int or Fixed gets a spin box. Any other type leaves
    // m_widget null, and addEditor then discards the editor.
    OptionEditor(const SaneOption &option, QWidget *parent) : m_option(option)
    {
        const bool settable = option.isSettable();
        const QVariant value = option.value;
        switch (option.type) {
        case SaneOption::Type::Bool: {
            auto *box = new QCheckBox(parent);
            box->setChecked(value.toBool());
            m_widget = box;
            break;
        }
        case SaneOption::Type::String:
            if (option.constraint == SaneOption::Constraint::StringList) {
                auto *combo = new QComboBox(parent);
                combo->addItems(option.strings);
                // A current value missing from the list gives indexOf -1, which is clamped to the
                // first entry.
                combo->setCurrentIndex(std::max<int>(0, int(option.strings.indexOf(value.toString()))));
                m_widget = combo;
            } else {
                auto *edit = new QLineEdit(value.toString(), parent);
                m_widget = edit;
            }
            break;
        case SaneOption::Type::Int:
        case SaneOption::Type::Fixed:
            if (option.constraint == SaneOption::Constraint::WordList) {
                auto *combo = new QComboBox(parent);
                int at = 0;
                for (int i = 0; i < option.words.size(); ++i) {
                    combo->addItem(numberText(option.words[i]) + unitSuffix(option.unit), option.words[i]);
                    // Words are matched within 1e-4. If none matches, the first item stays
                    // current.
                    if (std::abs(option.words[i] - value.toDouble()) < 1e-4)
                        at = i;
                }
                combo->setCurrentIndex(at);
                m_widget = combo;
            } else {
                const bool ranged = option.constraint == SaneOption::Constraint::Range;
                double v = value.toDouble();
                // Some devices report a resolution outside their own range until it is set.
                if (ranged && (v < option.min || v > option.max)) {
                    const bool dpi = option.unit == SaneOption::Unit::Dpi;
                    // An out-of-range value becomes 300 when it is in dpi and 300 lies in the
                    // range, otherwise the minimum. For example, a range of 75..1200 dpi with a
                    // reported 0 gives 300; a range of 600..1200 gives 600.
                    v = dpi && option.min <= 300 && option.max >= 300 ? 300 : option.min;
                }
                if (option.type == SaneOption::Type::Int) {
                    auto *spin = new QSpinBox(parent);
                    // Without a range constraint the box accepts ±1e9, so any device value can be
                    // shown.
                    spin->setRange(ranged ? int(option.min) : -1000000000,
                                   ranged ? int(option.max) : 1000000000);
                    if (ranged && option.quant > 0)
                        spin->setSingleStep(int(option.quant));
                    spin->setValue(int(std::lround(v)));
                    spin->setSuffix(unitSuffix(option.unit));
                    m_widget = spin;
                } else {
                    auto *spin = new QDoubleSpinBox(parent);
                    // Decimals are set before the range and value because QDoubleSpinBox rounds to
                    // its decimals. A quant of 0.01 gives 2 decimals; a quant of 0 or 0.5 gives 1.
                    spin->setDecimals(option.quant > 0 && option.quant < 0.1 ? 2 : 1);
                    spin->setRange(ranged ? option.min : -1e9, ranged ? option.max : 1e9);
                    if (ranged && option.quant > 0)
                        spin->setSingleStep(option.quant);
                    spin->setValue(v);
                    spin->setSuffix(unitSuffix(option.unit));
                    m_widget = spin;
                }
            }
            break;
        default:
            break;
        }
        if (auto *combo = qobject_cast<QComboBox *>(m_widget)) {
            // Long device texts must not widen the dialog beyond the screen.
            combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            combo->setMinimumContentsLength(16);
        }
        if (m_widget) {
            // Options that are inactive or not settable still appear, but disabled.
            m_widget->setEnabled(settable);
            m_widget->setToolTip(option.description);
        }
    }

    QWidget *widget() const { return m_widget; }
    const SaneOption &option() const { return m_option; }
    // The device's new word on the option; the operator's value stays.
    void setOption(const SaneOption &option)
    {
        // This is read before m_option is replaced, to tell whether the editor was built without a
        // value.
        const bool hadValue = m_option.value.isValid();
        m_option = option;
        m_widget->setEnabled(option.isSettable());
        // A value is filled in only when the editor had none, so whatever the operator already set
        // survives each probe.
        if (!hadValue && option.value.isValid())
            setValue(option.value); // the option was off and had no value to show
    }

    void setValue(const QVariant &v)
    {
        // Blocks signals so that setting the value does not fire the change handlers that call
        // reconsider().
        const QSignalBlocker quiet(m_widget);
        if (auto *box = qobject_cast<QCheckBox *>(m_widget))
            box->setChecked(v.toBool());
        else if (auto *combo = qobject_cast<QComboBox *>(m_widget))
            combo->setCurrentIndex(m_option.type == SaneOption::Type::String
                                       ? std::max(0, combo->findText(v.toString()))
                                       : std::max(0, combo->findData(v.toDouble())));
        else if (auto *edit = qobject_cast<QLineEdit *>(m_widget))
            edit->setText(v.toString());
        else
            setNumber(v.toDouble());
    }

    // Returns what the widget holds. A word-list combo returns the double stored as item data, not
    // its label text.
    QVariant value() const
    {
        if (auto *box = qobject_cast<QCheckBox *>(m_widget))
            return box->isChecked();
        if (auto *combo = qobject_cast<QComboBox *>(m_widget))
            return m_option.type == SaneOption::Type::String ? QVariant(combo->currentText())
                                                             : combo->currentData();
        if (auto *edit = qobject_cast<QLineEdit *>(m_widget))
            return edit->text();
        if (auto *spin = qobject_cast<QSpinBox *>(m_widget))
            return spin->value();
        if (auto *spin = qobject_cast<QDoubleSpinBox *>(m_widget))
            return spin->value();
        return {};
    }

    // Only spin boxes respond. An Int box rounds the value, so 210.4 becomes 210.
    void setNumber(double v)
    {
        if (auto *spin = qobject_cast<QDoubleSpinBox *>(m_widget))
            spin->setValue(v);
        else if (auto *spin2 = qobject_cast<QSpinBox *>(m_widget))
            spin2->setValue(int(std::lround(v)));
    }

  private:
    SaneOption m_option;
    QWidget *m_widget = nullptr;
};

class ScanSettingsDialog : public QDialog
{
  public:
    // The order matters. The primary editors come first, then the paper combo, then the grouped
    // editors (which include the area coordinates). The area editors are looked up and the paper
    // is matched next. The change handlers that call reconsider are connected last, so building
    // the dialog never probes the device.
    ScanSettingsDialog(QWidget *parent, const QString &deviceLabel, const QList<SaneOption> &options,
                       AcquireUi::OptionsProbe probe)
        : QDialog(parent), m_probe(std::move(probe))
    {
        setWindowTitle(QStringLiteral("扫描设置 - %1").arg(deviceLabel));
        auto *outer = new QVBoxLayout(this);
        auto *scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget(scroll);
        auto *layout = new QVBoxLayout(content);
        scroll->setWidget(content);
        outer->addWidget(scroll);

        // An option is usable when it is not a group or button, holds a single value, has a name,
        // and has a value or is inactive.
        const auto usable = [](const SaneOption &o) {
            // Inactive options are shown too (switched off), since another choice may
            // switch them on.
            return o.type != SaneOption::Type::Group && o.type != SaneOption::Type::Button &&
                   o.valueCount == 1 && (o.value.isValid() || o.inactive) && !o.name.isEmpty();
        };
        // Returns the first usable option with the name and passes over unusable ones.
        const auto find = [&](const QByteArray &name) -> const SaneOption * {
            for (const SaneOption &o : options)
                if (o.name == name && usable(o))
                    return &o;
            return nullptr;
        };

        // The settings an operator changes on every scan come first.
        auto *basic = new QGroupBox(QStringLiteral("基本设置"), content);
        auto *form = new QFormLayout(basic);
        layout->addWidget(basic);
        const std::pair<const char *, const char *> primary[] = {
            {"source", "纸张来源"}, {"mode", "扫描模式"}, {"depth", "位深度"}, {"resolution", "分辨率"}};
        // Names land here only when their editor was created, so the grouped loop below skips
        // them. A primary option that produced no widget is tried again there.
        QSet<QByteArray> placed;
        for (const auto &[name, label] : primary) {
            if (const SaneOption *o = find(name)) {
                if (addEditor(*o, form, QString::fromUtf8(label)))
                    placed.insert(name);
            }
        }

        // The paper combo is offered only when all four area coordinates are usable.
        const SaneOption *geometry[4] = {find("tl-x"), find("tl-y"), find("br-x"), find("br-y")};
        const bool hasArea = geometry[0] && geometry[1] && geometry[2] && geometry[3];
        if (hasArea) {
            m_paper = new QComboBox(basic);
            m_paper->addItem(QStringLiteral("最大扫描区域"));
            for (const PaperSize &p : paperSizes())
                m_paper->addItem(QString::fromUtf8(p.label));
            m_paper->addItem(QStringLiteral("自定义"));
            // Starts on the last entry, "custom", which applyPaper leaves untouched; the matching
            // size is chosen once the area editors are known.
            m_paper->setCurrentIndex(m_paper->count() - 1);
            form->addRow(QStringLiteral("纸张大小"), m_paper);
        }

        // Everything else as the device groups it; advanced options folded away.
        QWidget *advancedBox = new QWidget(content);
        auto *advancedLayout = new QVBoxLayout(advancedBox);
        advancedLayout->setContentsMargins(0, 0, 0, 0);
        // A new box opens whenever the group name differs from the previous option's. Ordinary and
        // advanced options track their groups separately, so a device group interrupted by another
        // group gets a second box.
        QString currentGroup;
        QFormLayout *groupForm = nullptr;
        QFormLayout *advancedForm = nullptr;
        QString advancedGroup;
        for (const SaneOption &o : options) {
            if (!usable(o) || placed.contains(o.name))
                continue;
            const QString title = o.title.isEmpty() ? QString::fromUtf8(o.name) : o.title;
            if (o.advanced) {
                if (!advancedForm || advancedGroup != o.group) {
                    auto *box = new QGroupBox(o.group, advancedBox);
                    advancedForm = new QFormLayout(box);
                    advancedLayout->addWidget(box);
                    advancedGroup = o.group;
                }
                addEditor(o, advancedForm, title);
            } else {
                if (!groupForm || currentGroup != o.group) {
                    auto *box =
                        new QGroupBox(o.group.isEmpty() ? QStringLiteral("其他设置") : o.group, content);
                    groupForm = new QFormLayout(box);
                    layout->addWidget(box);
                    currentGroup = o.group;
                }
                addEditor(o, groupForm, title);
            }
        }
        if (advancedForm) {
            auto *toggle = new QToolButton(content);
            toggle->setText(QStringLiteral("高级选项"));
            toggle->setCheckable(true);
            toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            toggle->setArrowType(Qt::RightArrow);
            layout->addWidget(toggle);
            layout->addWidget(advancedBox);
            advancedBox->setVisible(false);
            connect(toggle, &QToolButton::toggled, this, [toggle, advancedBox](bool on) {
                advancedBox->setVisible(on);
                toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
            });
        } else {
            // Without advanced options the empty container is deleted and no toggle button is
            // shown.
            delete advancedBox;
        }
        layout->addStretch(1);

        if (hasArea) {
            // The coordinates come from the grouped editors created above. editorFor returns null
            // when one has no editor, and areaInMm then treats the area as not in millimetres.
            for (const char *n : {"tl-x", "tl-y", "br-x", "br-y"})
                m_area.append(editorFor(n));
            // Connected before the initial index is set, so the matched paper is applied once.
            // Index 0 rewrites the same maximum values, and "custom" changes nothing.
            connect(m_paper, &QComboBox::currentIndexChanged, this, [this](int index) { applyPaper(index); });
            m_paper->setCurrentIndex(matchingPaper());
        }

        // A choice may switch other options on or off (colour mode, feeder source): let
        // the device say which, and follow it.
        for (OptionEditor *e : m_editors) {
            if (auto *box = qobject_cast<QCheckBox *>(e->widget()))
                connect(box, &QCheckBox::toggled, this, [this] { reconsider(); });
            else if (auto *combo = qobject_cast<QComboBox *>(e->widget()))
                connect(combo, &QComboBox::currentIndexChanged, this, [this] { reconsider(); });
        }

        // What is done with every page the scan delivers; the program's own settings, kept
        // with the device's.
        auto *after = new QGroupBox(QStringLiteral("扫描后处理"), this);
        after->setObjectName(QStringLiteral("afterScan"));
        auto *afterLayout = new QHBoxLayout(after);
        m_straighten = new QCheckBox(QStringLiteral("自动纠偏"), after);
        m_straighten->setObjectName(QStringLiteral("afterScanStraighten"));
        m_removeBorder = new QCheckBox(QStringLiteral("去除黑边"), after);
        m_removeBorder->setObjectName(QStringLiteral("afterScanBorder"));
        m_blank = new QComboBox(after);
        m_blank->setObjectName(QStringLiteral("afterScanBlank"));
        m_blank->addItems({QStringLiteral("不处理"), QStringLiteral("标记"), QStringLiteral("删除")});
        auto *blankLabel = new QLabel(QStringLiteral("空白页"), after);
        blankLabel->setBuddy(m_blank);
        afterLayout->addWidget(m_straighten);
        afterLayout->addWidget(m_removeBorder);
        afterLayout->addWidget(blankLabel);
        afterLayout->addWidget(m_blank);
        afterLayout->addStretch(1);
        outer->addWidget(after);

        auto *buttons = new QDialogButtonBox(this);
        buttons->addButton(QStringLiteral("扫描"), QDialogButtonBox::AcceptRole);
        buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        outer->addWidget(buttons);
        resize(520, 640);
    }

    // Editors are not QObjects and are deleted here; their widgets belong to their Qt parent
    // boxes.
    ~ScanSettingsDialog() override { qDeleteAll(m_editors); }

    // The operator's values, primary settings first and the scan area last, because the
    // ranges of later options follow from earlier ones.
    ScanSettings settings() const
    {
        ScanSettings out;
        QList<const OptionEditor *> area;
        for (const OptionEditor *e : m_editors) {
            // Options that cannot be set are left out of the result.
            if (!e->option().isSettable())
                continue;
            const QByteArray &n = e->option().name;
            // The coordinates are collected and appended last, in editor order.
            if (n == "tl-x" || n == "tl-y" || n == "br-x" || n == "br-y")
                area.append(e);
            else
                out.append({n, e->value()});
        }
        for (const OptionEditor *e : area)
            out.append({e->option().name, e->value()});
        return out;
    }

    void setAfterScan(const AfterScan &after)
    {
        m_straighten->setChecked(after.straighten);
        m_removeBorder->setChecked(after.removeBorder);
        // The Blank enum's values are used directly as indices into the three combo entries.
        m_blank->setCurrentIndex(int(after.blank));
    }
    AfterScan afterScan() const
    {
        AfterScan after;
        after.straighten = m_straighten->isChecked();
        after.removeBorder = m_removeBorder->isChecked();
        // A combo with no current item (-1) maps to the first value.
        after.blank = AfterScan::Blank(std::max(0, m_blank->currentIndex()));
        return after;
    }

  private:
    static const QList<PaperSize> &paperSizes()
    {
        static const QList<PaperSize> sizes{{"A4 (210 × 297 毫米)", 210, 297},
                                            {"Letter (215.9 × 279.4 毫米)", 215.9, 279.4},
                                            {"Legal (215.9 × 355.6 毫米)", 215.9, 355.6},
                                            {"A5 (148 × 210 毫米)", 148, 210}};
        return sizes;
    }

    // Sends the current values to the probe and refreshes each editor from the returned descriptor
    // with the same name and type. Editors with no match keep their descriptor, and without a
    // probe nothing happens.
    void reconsider()
    {
        if (!m_probe)
            return;
        const QList<SaneOption> now = m_probe(settings());
        for (OptionEditor *e : m_editors) {
            for (const SaneOption &o : now) {
                if (o.name == e->option().name && o.type == e->option().type) {
                    e->setOption(o);
                    break;
                }
            }
        }
    }

    bool addEditor(const SaneOption &o, QFormLayout *form, const QString &label)
    {
        // The widget is parented to the form's box, which owns it. The editor is dropped when its
        // option type has no widget.
        auto *editor = new OptionEditor(o, form->parentWidget());
        if (!editor->widget()) {
            delete editor;
            return false;
        }
        form->addRow(label, editor->widget());
        m_editors.append(editor);
        return true;
    }

    OptionEditor *editorFor(const QByteArray &name) const
    {
        for (OptionEditor *e : m_editors)
            if (e->option().name == name)
                return e;
        return nullptr;
    }

    // Paper sizes are in millimetres; a device may state its area in pixels instead.
    bool areaInMm() const
    {
        // Every coordinate editor must exist and use millimetres.
        for (const OptionEditor *e : m_area)
            if (!e || e->option().unit != SaneOption::Unit::Mm)
                return false;
        return true;
    }

    // The last index ("custom") changes nothing. Index 0 sets the full device maximum; any other
    // index puts that paper at the origin, clipped to the device's maximum. For example, A4 on a
    // device with br-x max 215.9 and br-y max 296 gives 0,0 – 210 × 296.
    void applyPaper(int index)
    {
        if (m_area.size() != 4 || !areaInMm() || index == m_paper->count() - 1)
            return;
        const SaneOption &bx = m_area[2]->option();
        const SaneOption &by = m_area[3]->option();
        double w = bx.max, h = by.max;
        if (index > 0) {
            const PaperSize &p = paperSizes()[index - 1];
            w = std::min(p.width, bx.max);
            h = std::min(p.height, by.max);
        }
        // setNumber does not block signals, but spin boxes have no reconsider handler, so these
        // writes do not probe.
        m_area[0]->setNumber(0);
        m_area[1]->setNumber(0);
        m_area[2]->setNumber(w);
        m_area[3]->setNumber(h);
    }

    // The top-left corner must be within 0.05 of zero. The full area is checked first, within
    // 0.05, before the paper sizes, within 0.5. For example, 210.2 × 297.3 matches A4 at index 1;
    // a device whose maximum equals A4 reports index 0.
    int matchingPaper() const
    {
        if (m_area.size() != 4 || !areaInMm())
            return m_paper->count() - 1;
        const auto v = [this](int i) { return m_area[i]->value().toDouble(); };
        if (std::abs(v(0)) > 0.05 || std::abs(v(1)) > 0.05)
            return m_paper->count() - 1;
        if (std::abs(v(2) - m_area[2]->option().max) < 0.05 &&
            std::abs(v(3) - m_area[3]->option().max) < 0.05)
            return 0;
        for (int i = 0; i < paperSizes().size(); ++i)
            if (std::abs(v(2) - paperSizes()[i].width) < 0.5 && std::abs(v(3) - paperSizes()[i].height) < 0.5)
                return i + 1;
        return m_paper->count() - 1;
    }

    // Can be empty, in which case reconsider does nothing.
    AcquireUi::OptionsProbe m_probe;
    QList<OptionEditor *> m_editors;
    // Ordered tl-x, tl-y, br-x, br-y; applyPaper and matchingPaper rely on those indices.
    QList<OptionEditor *> m_area;
    QComboBox *m_paper = nullptr;
    QCheckBox *m_straighten = nullptr;
    QCheckBox *m_removeBorder = nullptr;
    QComboBox *m_blank = nullptr;
};

// ------------------------------------------------------------------ camera card

class CardImagesDialog : public QDialog
{
  public:
    // m_images keeps the order of the list items, so chosen() maps row i to path i.
    CardImagesDialog(QWidget *parent, const QString &cardLabel, const QStringList &images)
        : QDialog(parent), m_images(images)
    {
        setWindowTitle(QStringLiteral("选择图像 - %1").arg(cardLabel));
        auto *layout = new QVBoxLayout(this);
        m_list = new QListWidget(this);
        m_list->setViewMode(QListView::IconMode);
        m_list->setIconSize(QSize(128, 128));
        m_list->setGridSize(QSize(150, 170));
        m_list->setResizeMode(QListView::Adjust);
        m_list->setMovement(QListView::Static);
        for (const QString &path : images) {
            auto *item = new QListWidgetItem(QFileInfo(path).fileName(), m_list);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // Every image starts checked.
            item->setCheckState(Qt::Checked);
            item->setToolTip(path);
        }
        layout->addWidget(m_list);
        auto *row = new QHBoxLayout;
        auto *all = new QPushButton(QStringLiteral("全选"), this);
        auto *none = new QPushButton(QStringLiteral("全不选"), this);
        row->addWidget(all);
        row->addWidget(none);
        row->addStretch(1);
        auto *buttons = new QDialogButtonBox(this);
        buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
        buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
        row->addWidget(buttons);
        layout->addLayout(row);
        connect(all, &QPushButton::clicked, this, [this] { checkAll(Qt::Checked); });
        connect(none, &QPushButton::clicked, this, [this] { checkAll(Qt::Unchecked); });
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        resize(720, 520);
        // Thumbnails arrive one by one so a card of hundreds of photos opens at once.
        QTimer::singleShot(0, this, [this] { loadNextThumbnail(); });
    }

    QStringList chosen() const
    {
        QStringList out;
        for (int i = 0; i < m_list->count(); ++i)
            if (m_list->item(i)->checkState() == Qt::Checked)
                out.append(m_images[i]);
        return out;
    }

  private:
    void checkAll(Qt::CheckState state)
    {
        for (int i = 0; i < m_list->count(); ++i)
            m_list->item(i)->setCheckState(state);
    }

    // Each call decodes one image at thumbnail scale and then schedules the next. The chain stops
    // at the end of the list, and the timer's context object stops it when the dialog is
    // destroyed.
    void loadNextThumbnail()
    {
        if (m_next >= m_images.size())
            return;
        QImageReader reader(m_images[m_next]);
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        // When the reader cannot tell the size, the image is read at full size and drawn scaled
        // into the icon.
        if (full.isValid())
            reader.setScaledSize(full.scaled(128, 128, Qt::KeepAspectRatio));
        const QImage thumb = reader.read();
        // An unreadable file keeps its item without an icon.
        if (!thumb.isNull())
            m_list->item(int(m_next))->setIcon(QIcon(QPixmap::fromImage(thumb)));
        ++m_next;
        QTimer::singleShot(0, this, [this] { loadNextThumbnail(); });
    }

    QStringList m_images;
    QListWidget *m_list = nullptr;
    qsizetype m_next = 0;
};

// ------------------------------------------------------------------ progress

class WidgetProgress : public AcquireProgress
{
  public:
    // The QPointer lets the destructor and setStatus cope with the parent deleting the dialog
    // first; deleting a null QPointer does nothing.
    WidgetProgress(QWidget *parent, const QString &title, std::function<void()> cancel)
        : m_dialog(new QProgressDialog(parent))
    {
        m_dialog->setWindowTitle(title);
        m_dialog->setLabelText(QStringLiteral("正在获取图像…"));
        m_dialog->setCancelButtonText(QStringLiteral("取消"));
        m_dialog->setRange(0, 100);
        m_dialog->setMinimumDuration(0);
        // With auto-reset and auto-close off, reaching 100 % on one page neither hides nor resets
        // the window before the next page.
        m_dialog->setAutoReset(false);
        m_dialog->setAutoClose(false);
        m_dialog->setWindowModality(Qt::ApplicationModal);
        // The handler's context is the dialog itself, so it disconnects when the dialog goes. It
        // keeps the cancelling label visible while the caller winds down.
        QObject::connect(m_dialog, &QProgressDialog::canceled, m_dialog, [this, cancel = std::move(cancel)] {
            m_dialog->setLabelText(QStringLiteral("正在取消…"));
            cancel();
        });
        m_dialog->show();
    }
    ~WidgetProgress() override { delete m_dialog; }

    void setStatus(int page, int percent) override
    {
        // After Cancel, page updates are ignored so the cancelling label stays.
        if (!m_dialog || m_dialog->wasCanceled())
            return;
        m_dialog->setLabelText(QStringLiteral("正在获取第 %1 页…").arg(page));
        if (percent < 0) {
            // A negative percent switches to a range of 0..0, which Qt shows as a busy indicator.
            m_dialog->setRange(0, 0);
        } else {
            m_dialog->setRange(0, 100);
            m_dialog->setValue(percent);
        }
    }

  private:
    QPointer<QProgressDialog> m_dialog;
};

} // namespace

WidgetAcquireUi::WidgetAcquireUi(QWidget *parent) : m_parent(parent) {}

std::optional<int> WidgetAcquireUi::chooseSource(const QStringList &entries, int current)
{
    SourceDialog dialog(m_parent, entries, current);
    // An accepted dialog with no selected row is reported as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.chosen() < 0)
        return std::nullopt;
    return dialog.chosen();
}

bool WidgetAcquireUi::editScanSettings(const QString &deviceLabel, const QList<SaneOption> &options,
                                       const OptionsProbe &probe, ScanSettings &settings)
{
    ScanSettingsDialog dialog(m_parent, deviceLabel, options, probe);
    // The after-scan choices are preloaded from the caller's settings. Those settings are changed
    // only if the operator presses Scan.
    dialog.setAfterScan(afterScanOf(settings));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Values are written in the order settings() gives, so the area coordinates come last.
    for (const ScanSetting &s : dialog.settings())
        putSetting(settings, s.name, s.value);
    putAfterScan(settings, dialog.afterScan());
    return true;
}

std::optional<QStringList> WidgetAcquireUi::chooseCardImages(const QString &cardLabel,
                                                             const QStringList &images)
{
    CardImagesDialog dialog(m_parent, cardLabel, images);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosen();
}

std::unique_ptr<AcquireProgress> WidgetAcquireUi::beginProgress(const QString &title,
                                                                std::function<void()> cancel)
{
    // The progress window lives exactly as long as the returned object.
    return std::make_unique<WidgetProgress>(m_parent, title, std::move(cancel));
}

} // namespace dz
