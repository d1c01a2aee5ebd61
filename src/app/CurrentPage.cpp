/*
 * Builds the WorkingPage on the view's working copy; it gets the view's zoom and a callback that
 * repaints the view and re-applies the fit.
 */
#include "app/CurrentPage.h"

#include "core/document/DocumentRules.h"
#include "core/document/PageList.h"
#include "widgets/view/PageView.h"

#include <QLabel>

namespace dz
{

CurrentPage::CurrentPage(PageList &pages, PageView &view, QLabel &pageCountPane,
                         std::function<void()> reapplyFit)
    : m_pages(pages), m_countPane(pageCountPane),
      m_page(
          pages, view.workingCopy(), [&view] { return view.zoom(); },
          [&view, reapplyFit = std::move(reapplyFit)] {
              view.update();
              // An empty `reapplyFit` is allowed; then only the repaint happens.
              if (reapplyFit)
                  reapplyFit();
          })
{
}

void CurrentPage::showPageCount()
{
    m_countPane.setText(pageCountText(m_pages.count()));
}

} // namespace dz
