// Zoom slider and fit handlers of the main window.
#include "app/MainWindow.h"

#include "core/view/ZoomMath.h"
#include "widgets/controls/ActionButtons.h"
#include "widgets/controls/ZoomSlider.h"
#include "widgets/view/PageView.h"

#include <QScopeGuard>
#include <cmath>

namespace dz
{

namespace
{

// The whole part of a zoom as a slider position; the slider limits it to its range.
int wholePercent(double zoom)
{
    return int(std::clamp(std::trunc(zoom), -1.0e6, 1.0e6));
}

} // namespace

void MainWindow::TrackBar1Change()
{
    if (ImageEn1->IsEmpty())
        return;
    ImageEn1->setZoom(TrackBar1->value());
    btnFit->setChecked(false);
    btnFitWidth->setChecked(false);
    btnFitHeight->setChecked(false);
    SyncFitActions();
}

void MainWindow::SyncFitActions()
{
    actFit->setChecked(btnFit->isChecked());
    actFitWidth->setChecked(btnFitWidth->isChecked());
    actFitHeight->setChecked(btnFitHeight->isChecked());
}

namespace
{

template <class Fit> void applyFit(MainWindow &w, Fit fit, ActionToolButton *pressed)
{
    if (w.ImageEn1->IsEmpty())
        return;
    w.ImageEn1->LockPaint();
    const auto unlock = qScopeGuard([&w] { w.ImageEn1->UnLockPaint(); });
    fit();
    w.TrackBar1->setValue(wholePercent(w.ImageEn1->Zoom()));
    for (ActionToolButton *button : {w.btnFit, w.btnFitWidth, w.btnFitHeight})
        button->setChecked(button == pressed);
    w.SyncFitActions();
}

} // namespace

void MainWindow::actFitExecute(Action *)
{
    applyFit(
        *this, [this] { ImageEn1->Fit(); }, btnFit);
}

void MainWindow::actFitWidthExecute(Action *)
{
    applyFit(
        *this, [this] { ImageEn1->FitToWidth(); }, btnFitWidth);
}

void MainWindow::actFitHeightExecute(Action *)
{
    applyFit(
        *this, [this] { ImageEn1->FitToHeight(); }, btnFitHeight);
}

void MainWindow::actZoom100Execute(Action *)
{
    TrackBar1->setValue(100);
    SyncFitActions();
}

void MainWindow::actZoomInExecute(Action *)
{
    TrackBar1->setValue(TrackBar1->value() + 10);
}

void MainWindow::actZoomOutExecute(Action *)
{
    TrackBar1->setValue(TrackBar1->value() - 10);
}

namespace
{

// A mode toggle: the action's checked state flips, and its member joins or leaves the
// view's mouse interaction set (which drops pan when select joins, and the other way).
void toggleMouseMode(MainWindow &w, Action *action, MouseInteractItem member)
{
    action->setChecked(!action->Checked());
    MouseInteractItems items = w.ImageEn1->MouseInteract();
    if (action->Checked())
        items |= member;
    else
        items &= ~MouseInteractItems(member);
    w.ImageEn1->setMouseInteract(items);
}

} // namespace

void MainWindow::actMoveExecute(Action *sender)
{
    toggleMouseMode(*this, sender ? sender : actMove, miScroll);
}

void MainWindow::actSelectExecute(Action *sender)
{
    Action *action = sender ? sender : actSelect;
    if (action->Checked())
        ImageEn1->DeSelect();
    toggleMouseMode(*this, action, miSelect);
}

void MainWindow::actZoomCustomExecute(Action *sender)
{
    toggleMouseMode(*this, sender ? sender : actZoomCustom, miZoom);
}

} // namespace dz
