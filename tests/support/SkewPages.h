#pragma once
// Synthetic scanned pages for the skew measurement: level text pages drawn with QPainter,
// the same page turned by a known angle (with or without the dark frame a document feeder
// leaves around a skewed sheet), scanner noise, and a photograph-like page without text.
// Pages are A4 at the given resolution. Every function is deterministic.
#include <QImage>

namespace dz::test
{

// A white A4 page with a heading and paragraphs of Latin and Chinese text in body size,
// black on white, lines level. Format_RGB32.
QImage textPage(int dpi);

// `page` turned counter-clockwise (as seen on screen) by `degrees` about its centre, as a
// sheet lying askew on the scanner glass; the result has the page's size and format. With
// `feederBorder` the scanner background is black and the sheet a little smaller than the
// scan, so black shows all round and in the corners the sheet leaves uncovered; without
// it the background is white paper.
QImage turned(const QImage &page, double degrees, bool feederBorder = false);

// The page in the 1-bit page format (threshold at mid grey; with `dither` error diffusion,
// as a photograph is scanned in black and white).
QImage toMono(const QImage &page, bool dither = false);

// Salt-and-pepper noise: `share` of the pixels, chosen at random, set to black or white in
// equal numbers. Format_Mono or Format_RGB888.
void addSaltAndPepper(QImage &page, double share, unsigned seed);

// A photograph-like A4 page: smooth gradients, soft shapes of many sizes and small dark
// marks of the size of letters scattered at random; no text.
// Format_RGB32.
QImage photoPage(int dpi);

// Page-sized image of text lines that rise to the right by `rise` pixels per 100 pixels,
// built by placing each word higher than the one before (no rotation involved).
QImage risingWordsPage(int dpi, double rise);

// The number of pixel rows that hold no dark pixel between the first and the last row that
// does: many for level lines of text, few for skewed ones.
int blankRowsInsideText(const QImage &page);

} // namespace dz::test
