#pragma once
// Reaches the parts of the main window that tests look at, by the object names the window
// gives them (the names of the layout, "ImageEn1", "RzStatusPane2", "btnFit", ...).
#include "app/MainWindow.h"
#include "widgets/controls/Action.h"
#include "widgets/controls/ActionButtons.h"
#include "widgets/controls/ProgressGauge.h"
#include "widgets/controls/ZoomSlider.h"
#include "widgets/strip/ThumbnailStrip.h"
#include "widgets/view/PageView.h"

#include <QLabel>
#include <QtTest>

namespace dz::test
{

template <class T> T *namedChild(const QWidget &window, const char *name)
{
    T *child = window.findChild<T *>(QString::fromLatin1(name));
    if (!child)
        qFatal("the window has no %s", name);
    return child;
}

inline Action *act(const QWidget &w, const char *name)
{
    return namedChild<Action>(w, name);
}
inline PageView *pageView(const QWidget &w)
{
    return namedChild<PageView>(w, "ImageEn1");
}
inline ThumbnailStrip *strip(const QWidget &w)
{
    return namedChild<ThumbnailStrip>(w, "ImageEnViewList");
}
inline ZoomSlider *slider(const QWidget &w)
{
    return namedChild<ZoomSlider>(w, "TrackBar1");
}
inline QLabel *pane(const QWidget &w, const char *name)
{
    return namedChild<QLabel>(w, name);
}
inline ProgressGauge *gauge(const QWidget &w)
{
    return namedChild<ProgressGauge>(w, "RzProgressStatus1");
}
inline ActionToolButton *toolButton(const QWidget &w, const char *name)
{
    return namedChild<ActionToolButton>(w, name);
}

} // namespace dz::test
