#pragma once
// The page list as the document writer reads it: a snapshot of the pages' stored images
// and parameter records taken on the user-interface thread. Images are read from the
// page store on any thread; parameter changes are kept here and copied back afterwards.
#include "core/document/PageList.h"
#include "core/output/DocumentPages.h"

#include <QList>

namespace dz
{

class PageListDocument : public DocumentPages
{
  public:
    explicit PageListDocument(const PageList &pages);

    int pageCount() const override { return int(m_ids.size()); }
    QImage pageImage(int index) const override;
    IOParams pageParams(int index) const override { return m_params.at(index); }
    void setPageParams(int index, const IOParams &params) override { m_params[index] = params; }
    PageShape pageShape(int index) const override { return m_shapes.at(index); }
    bool pageAsJpeg(int index, int quality, QByteArray &jpeg) const override;
    // The text the page store keeps beside each page, once includeText(true) asked for it.
    QByteArray pageTextPdf(int index) const override;
    void includeText(bool include) { m_includeText = include; }

    // Copies the parameter records back into the pages they were taken from.
    void applyParams(PageList &pages) const;

  private:
    PageStore &m_store;
    QList<PageStore::Id> m_ids;
    QList<PageList::Uid> m_uids;
    QList<IOParams> m_params;
    QList<PageShape> m_shapes;
    bool m_includeText = false;
};

} // namespace dz
