/*
 * The zoom slider drives the view's zoom, and the fit commands drive the slider back. A fit sets
 * the view, then puts the zoom on the slider; the slider's change handler, sliderChanged(),
 * releases every fit button before the fit presses its own. The mouse-mode commands flip an action
 * and add or remove its flag in the view's interaction set.
 */
#include "app/ViewCommands.h"

#include "widgets/controls/Action.h"
#include "widgets/controls/ZoomSlider.h"
#include "widgets/view/PageView.h"

#include <QScopeGuard>
#include <algorithm>
#include <cmath>

namespace dz
{

namespace
{

// The whole part of a zoom as a slider position; the slider limits it to its range.
int wholePercent(double zoom)
{
    // Truncates toward zero (149.7 gives 149). The clamp keeps the conversion to int defined for
    // an out-of-range zoom.
    return int(std::clamp(std::trunc(zoom), -1.0e6, 1.0e6));
}

} // namespace

ViewCommands::ViewCommands(PageView &view, ZoomSlider &slider, const Actions &actions)
    : m_view(view), m_slider(slider), m_actions(actions)
{
}

void ViewCommands::sliderChanged()
{
    if (m_view.isEmpty())
        return;
    m_view.setZoom(m_slider.value());
    for (Action *fit : {m_actions.fit, m_actions.fitWidth, m_actions.fitHeight})
        fit->setChecked(false);
}

template <class Fit> void ViewCommands::applyFit(Fit fit, Action *pressed)
{
    if (m_view.isEmpty())
        return;
    // Painting is held off until the slider and the buttons match the new zoom; the guard releases
    // it even if the fit throws.
    m_view.lockPaint();
    const auto unlock = qScopeGuard([this] { m_view.unlockPaint(); });
    fit();
    // The slider's own change handler runs first and lets the buttons up; the fit's button
    // is pressed after it.
    m_slider.setValue(wholePercent(m_view.zoom()));
    for (Action *action : {m_actions.fit, m_actions.fitWidth, m_actions.fitHeight})
        action->setChecked(action == pressed);
}

void ViewCommands::fitPage()
{
    applyFit([this] { m_view.fit(); }, m_actions.fit);
}

void ViewCommands::fitWidth()
{
    applyFit([this] { m_view.fitToWidth(); }, m_actions.fitWidth);
}

void ViewCommands::fitHeight()
{
    applyFit([this] { m_view.fitToHeight(); }, m_actions.fitHeight);
}

void ViewCommands::reapplyFit()
{
    if (m_actions.fitWidth->isChecked())
        fitWidth();
    else if (m_actions.fitHeight->isChecked())
        fitHeight();
    else
        fitPage();
}

void ViewCommands::zoom100()
{
    m_slider.setValue(100);
}

void ViewCommands::zoomIn()
{
    // Steps of 10 percentage points; the slider keeps the value within its range.
    m_slider.setValue(m_slider.value() + 10);
}

void ViewCommands::zoomOut()
{
    m_slider.setValue(m_slider.value() - 10);
}

void ViewCommands::toggleMode(Action *action, int member)
{
    action->setChecked(!action->isChecked());
    MouseInteractItems items = m_view.mouseInteract();
    // Checks the state after the flip: a now-checked action adds the flag, an unchecked one clears
    // it.
    if (action->isChecked())
        items |= MouseInteractItem(member);
    else
        items &= ~MouseInteractItems(MouseInteractItem(member));
    m_view.setMouseInteract(items);
}

void ViewCommands::toggleMove()
{
    toggleMode(m_actions.move, miScroll);
}

void ViewCommands::toggleSelect()
{
    // Checked before the flip, so the selection is removed only when the mode is being switched
    // off.
    if (m_actions.select->isChecked())
        m_view.deselect();
    toggleMode(m_actions.select, miSelect);
}

void ViewCommands::toggleZoomCustom()
{
    toggleMode(m_actions.zoomCustom, miZoom);
}

} // namespace dz
