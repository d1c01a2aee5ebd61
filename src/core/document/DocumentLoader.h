#pragma once
// Reading a file's pages into the page store, the work of the open commands. The reading
// runs on a worker thread; the caller inserts the result into the page list on the
// user-interface thread.
#include "core/common/Progress.h"
#include "core/document/PageList.h"
#include "core/readers/ImageFileReader.h"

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
    bool tiff = false; // read as a TIFF
    bool pdf = false;  // read as a PDF
    // The PDF needs a password and was given none, or a wrong one: nothing was read.
    bool needsPassword = false;
    // A PDF page too large for the pixel cap was rendered at this resolution (the first
    // such page's); 0 when none was.
    int loweredDpi = 0;

    // What to tell the operator once the pages are in the document, or nothing: the
    // damaged page after the pages before it, or that a TIFF or PDF gave no page at all.
    QString problemText(const QString &fileName) const;
};

// Reads the pages of `fileName` by its kind (fileKind(), from the name or, for the
// fallback of an empty document, the content): every page of a TIFF or PDF, up to the
// first damaged one; the one image of another still-image file; nothing for other names.
// A PDF is opened with `password`; one that needs another says so (needsPassword) and
// gives nothing. Thread-safe with respect to the page list (it only touches the store).
//
// A PDF's pages come from PdfReader: JPEG data goes into the store as it is, CCITT rows
// as a one-page TIFF, everything else as pixels; a page whose taken-over data does not
// decode is rendered instead.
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
                          const CancelFlag &cancel, KindFrom from = KindFrom::Name,
                          const QString &password = QString());

} // namespace dz
