// Cleaning up pages already in the document through the strip's menu: the right button's
// selection, straightening and border removal of the selected pages with one undo for all
// of them, finding blank pages, their marks (drawn, named in the hint pane, cleared by a
// change or from the menu) and deleting the marked pages.
#include "app/MainWindow.h"
#include "core/document/PageList.h"
#include "core/imageops/Deskew.h"
#include "core/page/PageImage.h"
#include "support/CleanupPages.h"
#include "support/ShownWindow.h"
#include "widgets/strip/ThumbnailStrip.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

using namespace dz::test;
using dz::MainWindow;
using dz::PageList;

namespace
{

constexpr int kDpi = 150;

struct Window : PromptedWindow {
    Window() : PromptedWindow(QSize(900, 700)) {}
    QImage page(int index) const { return pages().image(index); }
    QPoint cellCentre(int index) const
    {
        strip(*w)->ensureVisible(index);
        return strip(*w)->cellRect(index).center();
    }
    // The right button on page `index`.
    void rightClick(int index) const
    {
        QWidget *viewport = strip(*w)->viewport();
        const QPoint pos = cellCentre(index);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
        QApplication::sendEvent(viewport, &event);
    }
    QMenu *menu() const { return w->findChild<QMenu *>(QStringLiteral("stripMenu")); }
    QStringList menuTexts() const
    {
        QStringList texts;
        for (QAction *a : menu()->actions())
            if (!a->isSeparator())
                texts << a->text();
        return texts;
    }
    // Chooses `text` from the menu the right button on page `index` opens.
    bool choose(int index, const QString &text) const
    {
        rightClick(index);
        QMenu *m = menu();
        if (!m)
            return false;
        QAction *chosen = nullptr;
        for (QAction *a : m->actions())
            if (a->text() == text)
                chosen = a;
        if (!chosen || !chosen->isEnabled())
            return false;
        chosen->trigger();
        m->close(); // the closed menu deletes itself
        return QTest::qWaitFor([this] { return menu() == nullptr; }, 2000);
    }
    QList<int> selection() const
    {
        QList<int> s = pages().multiSelection();
        std::sort(s.begin(), s.end());
        return s;
    }
};

QImage skewed(double degrees, bool mono)
{
    return skewedTextPage(kDpi, degrees, QColor(250, 250, 248), mono);
}

bool same(const QImage &a, const QImage &b)
{
    return dz::toViewFormat(a) == dz::toViewFormat(b);
}

} // namespace

class MainWindowCleanupTest : public QObject
{
    Q_OBJECT
  private slots:
    void rightButtonOnAPageOutsideTheSelectionSelectsIt();
    void straightenSelectedAndUndoAll();
    void removeBorderSelectedAndUndoAll();
    void findAndDeleteBlankPages();
    void marksClearedByAChangeOrTheMenu();
};

void MainWindowCleanupTest::rightButtonOnAPageOutsideTheSelectionSelectsIt()
{
    Window w;
    const QImage text = skewed(0, true);
    w.load({text, text, text, text});
    w.pages().userToggle(1);
    QCOMPARE(w.selection(), (QList<int>{0, 1}));
    // On a selected page the selection stays.
    w.rightClick(1);
    QVERIFY(w.menu());
    QCOMPARE(w.selection(), (QList<int>{0, 1}));
    QCOMPARE(w.menuTexts(), (QStringList{"自动纠偏", "去除黑边", "查找空白页"}));
    w.menu()->close();
    // On another page, that page alone becomes the selection and the current page.
    w.rightClick(3);
    QCOMPARE(w.selection(), (QList<int>{3}));
    QCOMPARE(w.pages().currentIndex(), 3);
}

void MainWindowCleanupTest::straightenSelectedAndUndoAll()
{
    Window w;
    const QList<QImage> originals = {skewed(3.0, false), skewed(-4.0, true), skewed(2.0, false),
                                     skewed(0, false)};
    w.load(originals);
    w.pages().userToggle(1);
    w.pages().userToggle(3);
    QVERIFY(w.choose(0, QStringLiteral("自动纠偏")));
    // The selected skewed pages are straight and as large as before; the level page and
    // the page outside the selection are untouched.
    for (int i : {0, 1}) {
        QCOMPARE(w.page(i).size(), originals[i].size());
        QVERIFY2(std::abs(dz::imageops::measureSkew(w.page(i))) <= 0.2, qPrintable(QString::number(i)));
    }
    QCOMPARE(w.page(1).format(), QImage::Format_Mono);
    QVERIFY(same(w.page(2), originals[2]));
    QVERIFY(same(w.page(3), originals[3]));

    // One undo brings back every page the step changed, also the ones not current.
    act(*w.w, "actUndo")->trigger();
    for (int i = 0; i < 4; ++i)
        QVERIFY2(same(w.page(i), originals[i]), qPrintable(QString::number(i)));
    QVERIFY(same(pageView(*w.w)->image(), originals[w.pages().currentIndex()]));
}

void MainWindowCleanupTest::removeBorderSelectedAndUndoAll()
{
    Window w;
    const BorderPage a = borderPage(BorderKind::AllRound, kDpi, false);
    const BorderPage b = borderPage(BorderKind::TwoSides, kDpi, true);
    const BorderPage plain = borderPage(BorderKind::HeaderBand, kDpi, false);
    w.load({a.image, b.image, plain.image});
    w.pages().userSelectRange(0, 2);
    QVERIFY(w.choose(2, QStringLiteral("去除黑边")));
    QVERIFY(w.page(0).width() < a.image.width() && w.page(0).height() < a.image.height());
    QVERIFY(w.page(1).width() < b.image.width() && w.page(1).height() < b.image.height());
    QVERIFY(same(w.page(2), plain.image));
    // The view shows the cut page.
    QCOMPARE(pageView(*w.w)->image().size(), w.page(w.pages().currentIndex()).size());

    act(*w.w, "actUndo")->trigger();
    QVERIFY(same(w.page(0), a.image));
    QVERIFY(same(w.page(1), b.image));
}

void MainWindowCleanupTest::findAndDeleteBlankPages()
{
    Window w;
    const QImage text = skewed(0, false);
    const QImage noise = markPage(MarkKind::Noise, kDpi, false, 1);
    const QImage stamp = markPage(MarkKind::Stamp, kDpi, false, 1);
    const QImage bleed = markPage(MarkKind::BleedThrough, kDpi, false, 1);
    const QImage pencil = markPage(MarkKind::FaintPencil, kDpi, true, 1);
    w.load({text, noise, stamp, bleed, pencil});
    w.pages().userSelectRange(0, 3); // the last page is outside the selection
    QVERIFY(w.choose(0, QStringLiteral("查找空白页")));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(w.pages().hasBlankMark(i), i == 1 || i == 3);

    // The pointer over a marked page names it in the hint pane.
    QWidget *viewport = strip(*w.w)->viewport();
    QTest::mouseMove(viewport, w.cellCentre(1));
    QTRY_COMPARE_WITH_TIMEOUT(pane(*w.w, "RzStatusPane1")->text(), QStringLiteral("空白页"), 2000);
    QTest::mouseMove(viewport, w.cellCentre(2));
    QTRY_VERIFY_WITH_TIMEOUT(pane(*w.w, "RzStatusPane1")->text() != QStringLiteral("空白页"), 2000);

    // Marked pages are still pages until deleted; deleting takes exactly the marked ones.
    QCOMPARE(w.pages().count(), 5);
    QVERIFY(w.choose(0, QStringLiteral("删除空白页")));
    QCOMPARE(w.pages().count(), 3);
    QVERIFY(same(w.page(0), text));
    QVERIFY(same(w.page(1), stamp));
    QVERIFY(same(w.page(2), pencil));
    QCOMPARE(w.pages().blankMarkCount(), 0);
    QCOMPARE(pane(*w.w, "RzStatusPane2")->text(), QStringLiteral("当前共 3 页"));
}

void MainWindowCleanupTest::marksClearedByAChangeOrTheMenu()
{
    Window w;
    const QImage noise = markPage(MarkKind::Noise, kDpi, true, 2);
    w.load({noise, noise, noise});
    w.pages().userSelectRange(0, 2);
    // The strip shows the mark on the page's cell, and no longer once it is cleared.
    const auto cell = [&](int index) {
        w.cellCentre(index); // scrolled into view
        strip(*w.w)->viewport()->repaint();
        return strip(*w.w)->viewport()->grab(strip(*w.w)->cellRect(index)).toImage();
    };
    const QImage unmarked = cell(2);
    QVERIFY(w.choose(0, QStringLiteral("查找空白页")));
    QCOMPARE(w.pages().blankMarkCount(), 3);
    QVERIFY(cell(2) != unmarked);
    // A change of the page (a quarter turn of the current page) ends its mark.
    w.pages().userSelect(0);
    act(*w.w, "acRotateLeft90")->trigger();
    QVERIFY(!w.pages().hasBlankMark(0));
    QVERIFY(w.pages().hasBlankMark(1));
    // The menu clears the marks of the selected pages.
    QVERIFY(w.choose(2, QStringLiteral("清除空白页标记")));
    QVERIFY(w.pages().hasBlankMark(1));
    QVERIFY(!w.pages().hasBlankMark(2));
    QCOMPARE(cell(2), unmarked);
}

QTEST_MAIN(MainWindowCleanupTest)
#include "test_mainwindow_cleanup.moc"
