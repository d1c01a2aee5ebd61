#pragma once
// Writes the whole document into one file: a multi-page TIFF or a multi-page PDF.
#include "core/common/Progress.h"
#include "core/output/DocumentPages.h"
#include "core/page/IOParams.h"

#include <QString>

namespace dz
{

// Writes every page of `pages`, in order, into one file.
//
// `fileName` is the caller's own variable: before anything is written it receives the
// name with the extension of the file type (".tif" or ".pdf"), and keeps it when the
// write then fails. Each page's parameters are set before writing and stay set:
//  - TIFF: TIFF_Compression := JPEG when SamplesPerPixel is 3, else LZW. A black-and-
//    white page with 3 samples is written as 24-bit RGB JPEG, with 1 as 1-bit LZW.
//  - PDF: PDF_PaperWidth/Height := the image's size in pixels (one point per pixel);
//    PDF_Compression := JPEG when SamplesPerPixel is 3, else LZW, and G3FAX2D for every
//    black-and-white page (never JPEG); SamplesPerPixel/BitsPerSample := the depth
//    written (1/1 black-and-white, 1/8 grey, 3/8 colour), except that every page coded
//    as JPEG, grey ones included, records 3/8 so that a later TIFF write keeps JPEG.
// JPEG quality is the page's TIFF_JPEGQuality (80 when outside 1..100). A colour page that
// the pages can give as JPEG data (DocumentPages::pageAsJpeg: a page opened from a JPEG
// file or a JPEG-coded TIFF) goes into a PDF joined from that data at that quality,
// without its pixels being decoded and coded again.
//
// The file is written under a temporary name in the target's folder and renamed over
// the target only when complete: on failure or cancellation an earlier file of that
// name is left untouched and no temporary file remains.
//
// `progress` receives trunc(i * 100 / n) after page i (0-based) of n, always on the
// thread that called saveDocument. Pages are read (pageImage) and coded on up to two
// worker threads a few pages ahead of the one being stored; parameters are read and set
// on the calling thread only. `cancel` is polled between pages.
//
// Throws dz::Error for every failure: an unknown file type, a document without pages
// ("不能保存一个空白图像", nothing written), a file that cannot be created or written
// (the message names the file), coding failures, cancellation ("保存已取消").
void saveDocument(QString &fileName, FileType fileType, DocumentPages &pages, const ProgressFn &progress = {},
                  const CancelFlag *cancel = nullptr);

} // namespace dz
