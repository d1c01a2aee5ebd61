/*
 * Supplies document-writer tests with an in-memory page source, deterministic fixture images and
 * helpers that run external tools and compare their output. WriterPages serves stored images,
 * counts every read in imageReads and throws at failAt so a writer's error path can be exercised.
 * The comparison helpers convert both images to RGB888 first, so two images whose pixels agree but
 * whose formats differ count as equal.
 */
#include "support/WriterPages.h"

#include "core/common/Error.h"
#include "core/page/PageImage.h"

#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>

namespace dz::test
{

QImage WriterPages::pageImage(int index) const
{
    // Counted before the failAt check, so a failing read also counts.
    ++imageReads;
    if (index == failAt)
        throw Error(QStringLiteral("页面读取失败"));
    return pages.at(size_t(index)).image;
}

IOParams paramsWithSamples(int samplesPerPixel)
{
    IOParams p;
    p.SamplesPerPixel = samplesPerPixel;
    // Three samples mean 8-bit colour; any other count is treated as 1-bit.
    p.BitsPerSample = samplesPerPixel == 3 ? 8 : 1;
    p.fileType = FileType::TIFF;
    return p;
}

QImage colourFixture(int width, int height, int seed)
{
    QImage img(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar *line = img.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Red rises across the width, green down the height; max(1, width - 1) avoids dividing
            // by zero for a one-pixel width. With width 256, x = 255 gives 255.
            line[3 * x] = uchar((x * 255) / std::max(1, width - 1));
            line[3 * x + 1] = uchar((y * 255) / std::max(1, height - 1));
            // The seed shifts the blue channel by 40 per step, so pages with different seeds
            // differ everywhere.
            line[3 * x + 2] = uchar((x + y + seed * 40) & 0xFF);
        }
    }
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 3));
    p.drawRect(width / 8, height / 8, width / 2, height / 3);
    p.fillRect(width / 2, height / 2, width / 4, height / 5, QColor(200, 30, 40));
    p.end();
    return img;
}

QImage greyFixture(int width, int height)
{
    QImage img(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar *line = img.scanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = uchar((x * 7 + y * 3) & 0xFF);
    }
    return img;
}

QImage monoFixture(int width, int height, int seed)
{
    QImage img = makeMonoImage(width, height);
    img.fill(1); // white
    // A fixed seed gives the same run lengths and gaps on every call.
    QRandomGenerator rng(quint32(seed + 1));
    // Text-like runs of black, a frame, and a single black pixel in the last column.
    for (int y = 2; y + 6 < height; y += 9)
        for (int x = 4; x + 4 < width;) {
            const int len = 1 + int(rng.bounded(20));
            // Runs stop 4 pixels short of the right edge, so the last column is black only in the
            // frame rows and at height / 2.
            for (int k = 0; k < len && x + k < width - 4; ++k)
                for (int dy = 0; dy < 5; ++dy)
                    img.setPixel(x + k, y + dy, 0);
            x += len + 1 + int(rng.bounded(12));
        }
    for (int x = 0; x < width; ++x) {
        img.setPixel(x, 0, 0);
        img.setPixel(x, height - 1, 0);
    }
    img.setPixel(width - 1, height / 2, 0);
    return img;
}

ToolResult runTool(const QString &program, const QStringList &args)
{
    ToolResult r;
    QProcess proc;
    proc.start(program, args);
    // A tool that does not start within 10 s leaves exitCode at -1.
    if (!proc.waitForStarted(10000))
        return r;
    if (!proc.waitForFinished(120000)) {
        // After 120 s the tool is killed and briefly waited for, so it has ended before QProcess
        // is destroyed.
        proc.kill();
        proc.waitForFinished(5000);
        return r;
    }
    r.out = proc.readAllStandardOutput();
    r.err = proc.readAllStandardError();
    // A crash gives -1, so toolSucceeds treats it as a failure.
    r.exitCode = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    return r;
}

bool toolSucceeds(const QString &program, const QStringList &args)
{
    const ToolResult r = runTool(program, args);
    if (r.exitCode != 0)
        qWarning() << program << args << r.err;
    return r.exitCode == 0;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<QImage> pngsWithPrefix(const QString &dir, const QString &prefix)
{
    QList<QImage> images;
    const QStringList names =
        QDir(dir).entryList({prefix + QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    for (const QString &name : names)
        images.append(QImage(dir + QLatin1Char('/') + name));
    return images;
}

qint64 differingPixels(const QImage &a, const QImage &b)
{
    // The maximum count makes any threshold check fail for images of different sizes.
    if (a.size() != b.size())
        return std::numeric_limits<qint64>::max();
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    qint64 n = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row);
        const uchar *q = y.constScanLine(row);
        for (int col = 0; col < x.width(); ++col)
            if (std::memcmp(p + 3 * col, q + 3 * col, 3) != 0)
                ++n;
    }
    return n;
}

double meanAbsDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 1e9;
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row);
        const uchar *q = y.constScanLine(row);
        for (int i = 0; i < 3 * x.width(); ++i)
            sum += std::abs(int(p[i]) - int(q[i]));
    }
    // Divides by the number of channel samples: a 2x1 image with one channel off by 30 gives 30 /
    // 6 = 5.
    return sum / (3.0 * x.width() * x.height());
}

QStringList entriesOf(const QString &dir)
{
    // Hidden and system entries are included so leftover temporary files show up too.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

} // namespace dz::test
