#pragma once
// Cleaning up scanned pages without the operator's hand: straightening a page, cutting off
// the dark border a document feeder leaves around the sheet, and telling a blank page
// (the empty back of a single-sided sheet) from one that carries something.
//
// Formats: a 1-bit page (brought to the page convention, bit 0 black) stays 1-bit, an
// 8-bit grey page stays grey, every other page comes back as Format_RGB888. A page an
// operation leaves as it is comes back unchanged (shared, not copied).
//
// The decisions work on reduced copies and are stated in millimetres where the size of a
// mark matters; the resolution comes from the image (dots per metre), or, when it has
// none, from taking the page's width for that of an A4 sheet.
//
// Pure functions: the input is never changed; any thread, also several at a time.
#include <QImage>
#include <QRect>

namespace dz::imageops
{

// The page turned about its centre by the skew measureSkew() finds, keeping the page's
// size; the corners that come into view take the paper's colour (the colour most of the
// page's light pixels have). A page without measurable text lines, or skewed by less than
// a tenth of a degree, comes back as it is.
// `turnedBy`, when given, receives the angle turned (0 when none).
QImage straighten(const QImage &page, double *turnedBy = nullptr);

// The rectangle of the sheet inside a feeder's dark border: the bounding box of the sheet
// (also of a skewed one), in page pixels; the whole page when no side has a border. A side
// counts as bordered only when a dark, even, colourless band runs along all of it and ends
// at a straight edge; dark areas of the document that reach the edge (a photograph, a
// header band with its title, a rule) are ragged, coloured or partial and do not count.
QRect sheetBounds(const QImage &page);

// The page cut to sheetBounds(), with the border wedges still inside it (a skewed sheet's
// corners) painted in the paper's colour. A page without a border comes back as it is.
QImage removeBorder(const QImage &page);

// True when the page carries nothing: paper noise, dust, grey or tinted stock, bleed-
// through from the back, punch holes near an edge, the shadow of a crease or fold, and a
// feeder's border do not count. Any mark of about a millimetre or more that stands out
// from the paper around it does: a short line of writing, a page number, a signature, a
// stamp in any colour, faint pencil, a tick box, a small rule. Calling a page blank loses
// it, so every doubt decides for "not blank".
bool isBlankPage(const QImage &page);

} // namespace dz::imageops
