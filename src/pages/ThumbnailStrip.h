/*
 * A scroll area bound to one page list held by reference, so that list must outlive the strip;
 * pages() hands the same list back.
 */
#pragma once
// Placeholder until the thumbnail strip lands.
#include "pages/PageList.h"
#include <QAbstractScrollArea>

namespace dz {
class ThumbnailStrip : public QAbstractScrollArea {
    Q_OBJECT
public:
    ThumbnailStrip(PageList &pages, QWidget *parent = nullptr) : QAbstractScrollArea(parent), m_pages(pages) {}
    PageList &pages() const { return m_pages; }
    void CenterSelected() {}
    void setInteractive(bool) {}
private:
    PageList &m_pages;
};
}
