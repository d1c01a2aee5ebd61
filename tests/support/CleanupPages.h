#pragma once
// Synthetic scans for the page clean-up operations: A4 pages, colour (Format_RGB888) or
// black-and-white (Format_Mono, as a scanner's threshold leaves them), at a given
// resolution (recorded in the image). Every function is deterministic for its arguments.
#include <QImage>
#include <QRect>
#include <QString>

namespace dz::test
{

// Pages that carry something and pages that are blank.
enum class MarkKind {
    // carry something
    ShortLine,   // "以下空白", one short line of body text
    PageNumber,  // a lone page number at the foot
    Signature,   // pen strokes of a signature
    Stamp,       // a round red stamp, red only
    FaintPencil, // a few pencil strokes, light grey
    TickBox,     // an empty tick box of 4 mm
    SmallRule,   // a rule of 25 mm
    // blank
    Noise,        // white paper with scanner noise
    Dust,         // specks of dust
    GreyStock,    // grey paper
    TintedStock,  // coloured paper
    BleedThrough, // the text of the back showing through faintly
    PunchHoles,   // two filing holes at the left edge
    Crease,       // the shadow of a fold across the page
    FeederBorder, // the sheet inside a feeder's dark border, slightly askew
};
inline constexpr MarkKind kAllMarkKinds[] = {
    MarkKind::ShortLine,   MarkKind::PageNumber, MarkKind::Signature,   MarkKind::Stamp,
    MarkKind::FaintPencil, MarkKind::TickBox,    MarkKind::SmallRule,   MarkKind::Noise,
    MarkKind::Dust,        MarkKind::GreyStock,  MarkKind::TintedStock, MarkKind::BleedThrough,
    MarkKind::PunchHoles,  MarkKind::Crease,     MarkKind::FeederBorder};

bool isBlankKind(MarkKind kind);
QString kindName(MarkKind kind);
// `seed` moves the marks about and changes the noise.
QImage markPage(MarkKind kind, int dpi, bool mono, unsigned seed);

// Pages with and without a feeder's border.
enum class BorderKind {
    AllRound,    // the sheet inside a border on all four sides
    Skewed,      // the same, the sheet lying askew by `degrees`
    TwoSides,    // border on the top and left only
    OneSide,     // border on the left only
    NoBorder,    // a text page
    PhotoToEdge, // a photograph printed to the left, right and bottom edges
    HeaderBand,  // a dark header band with its title along the top edge
    TableRule,   // a black rule near the left edge, from top to bottom
};
inline constexpr BorderKind kAllBorderKinds[] = {
    BorderKind::AllRound, BorderKind::Skewed,      BorderKind::TwoSides,   BorderKind::OneSide,
    BorderKind::NoBorder, BorderKind::PhotoToEdge, BorderKind::HeaderBand, BorderKind::TableRule};
QString kindName(BorderKind kind);

struct BorderPage {
    QImage image;
    QRect sheet; // the sheet's bounding box in the image; the whole image without a border
};
BorderPage borderPage(BorderKind kind, int dpi, bool mono, double degrees = 0.0);

// A text page on paper of `paper`'s colour lying askew by `degrees` (counter-clockwise),
// the paper filling the whole scan. Format_RGB888, or Format_Mono.
QImage skewedTextPage(int dpi, double degrees, QColor paper, bool mono);

// Millimetres to pixels at `dpi`.
inline double mm(double millimetres, int dpi)
{
    return millimetres / 25.4 * dpi;
}

} // namespace dz::test
