#pragma once
// The view's commands: the zoom slider, the three fit modes, 100 %, zoom in and out, and
// the three mouse modes (pan, select, click zoom). They change only what the view shows,
// so they may run during a long operation. User-interface thread only.
namespace dz
{

class Action;
class PageView;
class ZoomSlider;

class ViewCommands
{
  public:
    struct Actions {
        Action *fit;
        Action *fitWidth;
        Action *fitHeight;
        Action *move;
        Action *select;
        Action *zoomCustom;
    };
    ViewCommands(PageView &view, ZoomSlider &slider, const Actions &actions);

    // The slider's value became the zoom (a change, or the end of an operator movement):
    // the fit buttons come up. Nothing happens on an empty view.
    void sliderChanged();
    // "actFit", "actFitWidth", "actFitHeight": fit the page, press that fit's button, put
    // the whole zoom percentage on the slider.
    void fitPage();
    void fitWidth();
    void fitHeight();
    // Re-applies the fit mode of the pressed fit button (whole page when none is pressed),
    // as after a page is shown.
    void reapplyFit();
    void zoom100();
    void zoomIn();
    void zoomOut();
    // "移动", "选择", "缩放": the mode's action flips and its mouse mode joins or leaves the
    // view's set (select and pan exclude each other). "选择" also removes the selection when
    // it is switched off.
    void toggleMove();
    void toggleSelect();
    void toggleZoomCustom();

  private:
    template <class Fit> void applyFit(Fit fit, Action *pressed);
    void toggleMode(Action *action, int member);

    PageView &m_view;
    ZoomSlider &m_slider;
    Actions m_actions;
};

} // namespace dz
