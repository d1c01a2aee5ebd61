/*
 * Draws the command images with QPainter on a 16-unit grid. actionImage renders each index at
 * scales 1 and 2 into one QIcon and keeps it in a static cache, so each image is drawn at most
 * once per run. Indexes outside 0 to kActionImageCount − 1 give a null icon. draw picks the shapes
 * by index and shares helpers for pages, plus and cross marks, magnifier, scanner and arrows; an
 * index without a case leaves the pixmap transparent. drawnWindowIcon combines the scanner and a
 * page at 48 pixels.
 */
#include "widgets/controls/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>

namespace dz
{

namespace
{

// Shared palette: ink for outlines, paper for page fills and accents for marks and arrows. Some
// drawings add one-off colours inline.
const QColor kInk(40, 40, 40);
const QColor kPaper(255, 255, 255);
const QColor kBlue(0, 104, 200);
const QColor kGreen(20, 150, 40);
const QColor kRed(210, 30, 30);
const QColor kYellow(240, 200, 60);

// Page outline with a folded corner. Half-unit coordinates put one-unit lines on pixel centres, so
// at scale 1 they are not smeared over two pixels.
void page(QPainter &p, QRectF r = QRectF(3.5, 1.5, 9, 13))
{
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    // The fold is cut 3 units in from each side of the top-right corner. On the default page it
    // runs from (9.5,1.5) to (12.5,4.5).
    path.lineTo(r.right() - 3, r.top());
    path.lineTo(r.right(), r.top() + 3);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawPath(path);
}

void textLines(QPainter &p, qreal x0, qreal x1, qreal y0, int n)
{
    p.setPen(QPen(QColor(120, 120, 120), 1));
    for (int i = 0; i < n; ++i)
        p.drawLine(QPointF(x0, y0 + 2 * i), QPointF(x1, y0 + 2 * i));
}

// Arms reach 3 units each way from c, and flat caps keep that length exact.
void plusMark(QPainter &p, QPointF c, const QColor &color)
{
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(c + QPointF(-3, 0), c + QPointF(3, 0));
    p.drawLine(c + QPointF(0, -3), c + QPointF(0, 3));
}

void crossMark(QPainter &p, QPointF c, const QColor &color)
{
    // Round caps soften the ends of the diagonals at this small size.
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(-2.5, -2.5), c + QPointF(2.5, 2.5));
    p.drawLine(c + QPointF(-2.5, 2.5), c + QPointF(2.5, -2.5));
}

// The lens circle spans 2 to 11 on both axes, and the handle runs from (10,10) to (14,14).
void magnifier(QPainter &p)
{
    p.setPen(QPen(kInk, 1.6));
    p.setBrush(QColor(220, 235, 255));
    p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
    p.setPen(QPen(kInk, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 10), QPointF(14, 14));
}

// The body runs from y 7.5 to 13.5 under a 2-unit dark lid from 5.5, with a green dot at the lower
// right. The top 5 units stay free for marks drawn over it.
void scanner(QPainter &p)
{
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(200, 200, 205));
    p.drawRoundedRect(QRectF(1.5, 7.5, 13, 6), 1.5, 1.5);
    p.setBrush(QColor(90, 90, 100));
    p.drawRect(QRectF(1.5, 5.5, 13, 2));
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(12, 11), 1, 1);
}

// The triangle's tip is at tip, and its base lies 3 units back along dir and 2.2 units to each
// side. dir must be of unit length.
void arrowHead(QPainter &p, QPointF tip, QPointF dir)
{
    const QPointF n(-dir.y(), dir.x());
    QPolygonF tri;
    tri << tip << tip - dir * 3 + n * 2.2 << tip - dir * 3 - n * 2.2;
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawPolygon(tri);
}

void doubleArrow(QPainter &p, QPointF a, QPointF b)
{
    p.setPen(QPen(kBlue, 1.6));
    QPointF d = b - a;
    // a and b must differ, since the direction is divided by their distance.
    const qreal len = std::hypot(d.x(), d.y());
    d /= len;
    // The shaft stops 2 units short of each end so it does not poke through the arrowheads.
    p.drawLine(a + d * 2, b - d * 2);
    arrowHead(p, b, d);
    arrowHead(p, a, -d);
}

void draw(QPainter &p, int index)
{
    // The index is the image index an Action carries, as passed to actionImage.
    switch (index) {
    case 0: { // open file
        p.setPen(QPen(QColor(150, 110, 20), 1));
        p.setBrush(kYellow);
        QPolygonF folder;
        folder << QPointF(1.5, 4.5) << QPointF(6, 4.5) << QPointF(7.5, 6) << QPointF(14.5, 6)
               << QPointF(14.5, 13.5) << QPointF(1.5, 13.5);
        p.drawPolygon(folder);
        p.setBrush(QColor(255, 225, 110));
        QPolygonF flap;
        flap << QPointF(3.5, 8.5) << QPointF(15.5, 8.5) << QPointF(13.5, 13.5) << QPointF(1.5, 13.5);
        p.drawPolygon(flap);
        break;
    }
    case 1: { // insert image
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(170, 215, 255));
        p.drawRect(QRectF(1.5, 2.5, 11, 9));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 160, 60));
        QPolygonF hill;
        hill << QPointF(2, 11) << QPointF(6, 6) << QPointF(9, 9) << QPointF(12, 7) << QPointF(12, 11);
        p.drawPolygon(hill);
        p.setBrush(kYellow);
        p.drawEllipse(QPointF(9.5, 5), 1.3, 1.3);
        // The plus sits at (12,12), over the picture's lower right, the same spot the page images
        // use for their marks.
        plusMark(p, QPointF(12, 12), kGreen);
        break;
    }
    case 2: // clear page
        page(p);
        p.setPen(QPen(QColor(230, 120, 160), 1));
        p.setBrush(QColor(250, 160, 190));
        p.drawRoundedRect(QRectF(7.5, 9.5, 7, 4), 1, 1);
        break;
    case 3: // insert page
        page(p);
        textLines(p, 5.5, 10.5, 5.5, 3);
        plusMark(p, QPointF(12, 12), kGreen);
        break;
    case 4: // delete page
        page(p);
        textLines(p, 5.5, 10.5, 5.5, 3);
        crossMark(p, QPointF(12, 12), kRed);
        break;
    case 5: // zoom in
        magnifier(p);
        plusMark(p, QPointF(6.5, 6.5), kInk);
        break;
    case 6: // zoom out
        magnifier(p);
        // The minus spans 6 units, like the arms of the plus it stands against.
        p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(3.5, 6.5), QPointF(9.5, 6.5));
        break;
    case 7: // choose scanner
        scanner(p);
        p.setPen(QPen(kBlue, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(3, 2.5), QPointF(13, 2.5));
        p.drawLine(QPointF(3, 0.8), QPointF(9, 0.8));
        break;
    case 8: { // scan
        scanner(p);
        p.setPen(Qt::NoPen);
        // The beam's alpha of 200 lets the scanner lid show through.
        p.setBrush(QColor(120, 230, 120, 200));
        QPolygonF beam;
        beam << QPointF(4, 5) << QPointF(12, 5) << QPointF(15, 1) << QPointF(1, 1);
        p.drawPolygon(beam);
        break;
    }
    case 9: { // save
        p.setPen(QPen(QColor(20, 40, 90), 1));
        p.setBrush(QColor(50, 90, 170));
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1, 1);
        p.setBrush(kPaper);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(210, 210, 210));
        p.drawRect(QRectF(3.5, 9.5, 9, 5));
        break;
    }
    case 10: { // exit
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(160, 110, 60));
        p.drawRect(QRectF(2.5, 1.5, 7, 13));
        p.setPen(QPen(kRed, 1.8));
        p.drawLine(QPointF(7, 8), QPointF(13, 8));
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        QPolygonF head;
        head << QPointF(15.5, 8) << QPointF(12, 5) << QPointF(12, 11);
        p.drawPolygon(head);
        break;
    }
    case 11: // pan
        doubleArrow(p, QPointF(1, 8), QPointF(15, 8));
        doubleArrow(p, QPointF(8, 1), QPointF(8, 15));
        break;
    case 12: // fit whole page
        p.setPen(QPen(kInk, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        // A smaller page framed by the square, like a whole page fitted into the view.
        page(p, QRectF(5.5, 4.5, 5, 7));
        break;
    case 13: // fit width
        p.setPen(QPen(kInk, 1.2));
        p.drawLine(QPointF(1, 3), QPointF(1, 13));
        p.drawLine(QPointF(15, 3), QPointF(15, 13));
        doubleArrow(p, QPointF(2, 8), QPointF(14, 8));
        break;
    case 14: // fit height
        p.setPen(QPen(kInk, 1.2));
        p.drawLine(QPointF(3, 1), QPointF(13, 1));
        p.drawLine(QPointF(3, 15), QPointF(13, 15));
        doubleArrow(p, QPointF(8, 2), QPointF(8, 14));
        break;
    case 15: { // actual size
        QFont f;
        // Pixel size 8 is in painter units, so at scale 2 the label is drawn 16 pixels high.
        f.setPixelSize(8);
        f.setBold(true);
        p.setFont(f);
        p.setPen(kInk);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(0.5, 2.5, 15, 11));
        p.drawText(QRectF(0, 2, 16, 12), Qt::AlignCenter, QStringLiteral("1:1"));
        break;
    }
    case 16: { // mouse zoom
        magnifier(p);
        p.setPen(QPen(kInk, 0.8));
        p.setBrush(kPaper);
        QPolygonF arrow;
        // A pointer arrow drawn over the lens, outlined in ink and filled white.
        arrow << QPointF(9, 7) << QPointF(9, 15) << QPointF(11, 13) << QPointF(12.5, 16) << QPointF(14, 15)
              << QPointF(12.5, 12.5) << QPointF(15, 12.5);
        p.drawPolygon(arrow);
        break;
    }
    case 17: // select
        p.setPen(QPen(kInk, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        break;
    default:
        break;
    }
}

QPixmap render(int index, int scale)
{
    // The pixmap is 16·scale pixels square: scale 2 gives 32×32.
    QPixmap pm(16 * scale, 16 * scale);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling the painter lets every drawing use 16-unit coordinates at any pixmap size.
    p.scale(scale, scale);
    draw(p, index);
    return pm;
}

} // namespace

QIcon actionImage(int index)
{
    if (index < 0 || index >= kActionImageCount)
        return QIcon();
    // Static cache indexed by image; a null entry means the image has not been drawn yet.
    static std::array<QIcon, kActionImageCount> cache;
    QIcon &icon = cache[size_t(index)];
    if (icon.isNull()) {
        // Both sizes go into one icon, so QIcon can choose the 32-pixel image on high-density
        // screens.
        icon.addPixmap(render(index, 1));
        icon.addPixmap(render(index, 2));
    }
    return icon;
}

QIcon drawnWindowIcon()
{
    // Built once on first call and handed out as the same icon afterwards.
    static QIcon icon;
    if (icon.isNull()) {
        QPixmap pm(48, 48);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Scale 3 maps the 16-unit drawings onto the 48-pixel pixmap.
        p.scale(3, 3);
        scanner(p);
        // A small page rising above the scanner; its lower edge overlaps the lid at 5.5.
        page(p, QRectF(4.5, 0.5, 7, 7));
        // Painting ends before the pixmap is added, so the icon gets the finished drawing.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace dz
