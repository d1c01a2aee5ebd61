#pragma once
// Reading a file's pages into the page store, the work of the open commands. The reading
// runs on a worker thread; the caller inserts the result into the page list on the
// user-interface thread.
#include "core/common/Progress.h"
#include "core/document/PageList.h"

#include <QString>
#include <exception>
#include <vector>

namespace dz
{

class PageStore;

struct LoadedPages {
    // The pages read, in file order, already in the store with their thumbnails.
    std::vector<PreparedPage> pages;
    // An error that ended the load early (a full disk): the pages before it stay, and the
    // caller raises it once they are inserted.
    std::exception_ptr failure;
    // A TIFF page the reader could not decode ended the load there: its 0-based index; -1
    // when every page was read.
    int damagedPage = -1;
    // Why a page could not be read, or why a TIFF has no page at all (the reader's words).
    QString readProblem;
    bool tiff = false; // the name says TIFF

    // What to tell the operator once the pages are in the document, or nothing: the
    // damaged page after the pages before it, or that a TIFF gave no page at all.
    QString problemText(const QString &fileName) const;
};

// Reads the pages of `fileName` by the type its name gives (isTiffFileName /
// isStillImageFileName): every page of a TIFF, up to the first damaged one; the one image
// of another still-image file; nothing for other names. Thread-safe with respect to the
// page list (it only touches the store).
//
// Coded data is copied, not decoded and coded again: a TIFF page's strips or tiles go into
// the store as a one-page TIFF (TiffReader::copyPage), a JPEG file's bytes as they are.
// Each copied page is decoded once to check it and make its thumbnail, JPEG data at a
// reduced scale; a page that cannot be copied, or whose copy does not decode, is read the
// ordinary way and its pixels are stored. Pages are taken apart in file order on this
// thread and checked, thumbnailed and stored on two more, at most two pages ahead, so
// memory does not grow with the page count. `progress` receives the percentage after each
// page; `cancel` ends the load after the pages in hand. A TIFF that cannot be opened throws
// the open error before anything is stored; a still image too large to hold throws
// "图像太大：…"; a store write that fails ends the load (LoadedPages::failure) with the
// pages before it kept.
LoadedPages readFilePages(const QString &fileName, PageStore &store, const ProgressFn &progress,
                          const CancelFlag &cancel);

} // namespace dz
