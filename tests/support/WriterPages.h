#pragma once
// Test pages for the document writer: an in-memory page list, fixture images and the
// external tools that check written files.
#include "core/output/DocumentPages.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <vector>

namespace dz::test
{

class WriterPages : public DocumentPages
{
  public:
    struct Page {
        QImage image;
        IOParams params;
    };
    std::vector<Page> pages;
    int failAt = -1; // pageImage of this index throws dz::Error("页面读取失败")
    mutable std::atomic<int> imageReads{0};

    void add(const QImage &image, const IOParams &params = IOParams{}) { pages.push_back({image, params}); }
    int pageCount() const override { return int(pages.size()); }
    QImage pageImage(int index) const override;
    IOParams pageParams(int index) const override { return pages.at(size_t(index)).params; }
    void setPageParams(int index, const IOParams &params) override
    {
        pages.at(size_t(index)).params = params;
    }
    PageShape pageShape(int index) const override
    {
        const QImage &img = pages.at(size_t(index)).image;
        return {img.size(), img.format()};
    }
};

// Parameters of a page read from a TIFF file with the given samples per pixel.
IOParams paramsWithSamples(int samplesPerPixel);

// Fixture images with enough structure that a wrong row, bit order or colour shows.
QImage colourFixture(int width, int height, int seed = 0);
QImage greyFixture(int width, int height);
QImage monoFixture(int width, int height, int seed = 0);

// Runs an installed tool; returns its exit code (-1 when it did not run or timed out).
struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
ToolResult runTool(const QString &program, const QStringList &args);
// Whether the tool ran and ended with 0; when not, its error output is logged.
bool toolSucceeds(const QString &program, const QStringList &args);
// A file's bytes; empty when it cannot be read.
QByteArray fileBytes(const QString &path);

// Images `program` produced as files matching prefix*.png in `dir`, sorted by name.
QList<QImage> pngsWithPrefix(const QString &dir, const QString &prefix);

// Number of pixels that differ after both are converted to RGB888.
qint64 differingPixels(const QImage &a, const QImage &b);
// Mean absolute difference per channel after both are converted to RGB888.
double meanAbsDifference(const QImage &a, const QImage &b);

// Names in `dir` other than . and .., sorted.
QStringList entriesOf(const QString &dir);

} // namespace dz::test
