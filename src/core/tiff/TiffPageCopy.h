#pragma once
// Copying one TIFF page into a one-page TIFF of its own without decoding it: the page's
// coded strips or tiles as they are, with every tag that says how to decode them. Reading
// the copy gives exactly the pixels reading the page in its file gives, at the cost of a
// memory copy instead of a decode and a re-code.
//
// Only pages whose every decoding-relevant tag is known here are copied: the usual
// codings (none, CCITT 1-D, Group 3, Group 4, LZW, new-style JPEG, PackBits, Deflate),
// plain unsigned samples and the photometric interpretations the reader handles. Anything
// else (old-style JPEG, floating-point samples, Lab, exotic codecs) is refused and must be
// decoded instead.
//
// Threading: the source handle belongs to the calling thread for the duration.
#include <QByteArray>
#include <QString>
#include <tiffio.h>

namespace dz::tiffio
{

// Copies the page `src` is positioned on. False when the page is not one this copies
// safely, when its coded data is larger than maxCodedBytes, or when its coded data cannot
// be read in full (a cut file); `why` then says why, and the caller decodes the page
// instead, which reports a damaged page as such. The copy keeps the source's byte order,
// since uncoded and predicted 16-bit samples are stored in it.
bool copyCurrentPage(TIFF *src, QByteArray &copy, qint64 maxCodedBytes, QString *why = nullptr);

} // namespace dz::tiffio
