// Renders the program's SVG drawings into the images it loads. Usage:
//   RenderImage <output> <width>x<height> <input.svg> [<width>x<height> <input.svg> ...]
// A .ico output holds one image for each size given; any other output takes
// exactly one size and is written in the format of its suffix.
// The drawings letter their words as paths, not as SVG text, so they render
// alike everywhere and no GUI application or font is needed here.
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QSvgRenderer>
#include <QVector>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// One pair from the command line: a pixel size and the drawing to render at it. main builds the
// list in argument order, and that order carries through to the entries of the icon.
struct Layer
{
    QSize size;
    // Path of the SVG file, not its markup.
    QString svg;
};

// Reports on stderr and nothing more; the caller still has to return false or an exit code itself.
void Fail(const QString& message)
{
    std::fprintf(stderr, "RenderImage: %s\n", qPrintable(message));
}

// Accepts "48x32" as 48 wide and 32 high. "48X32" stays one part and "48x32x2" gives three, so
// both are refused. size is left untouched on failure.
bool ParseSize(const QString& text, QSize& size)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return false;
    bool okWidth = false, okHeight = false;
    const int width = parts[0].toInt(&okWidth);
    const int height = parts[1].toInt(&okHeight);
    // The upper bound keeps the pixel buffer within 4096 x 4096 x 4 bytes, which is 64 MiB. Zero
    // has to go as well, because Render divides by the height.
    if (!okWidth || !okHeight || width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return false;
    size = QSize(width, height);
    return true;
}

// Draws the SVG to fill the image; a drawing whose shape differs from the
// image would come out distorted, so that is refused.
bool Render(const Layer& layer, QImage& image)
{
    QSvgRenderer renderer(layer.svg);
    if (!renderer.isValid()) {
        Fail(QStringLiteral("cannot read %1").arg(layer.svg));
        return false;
    }
    // The view box gives the drawing's own proportions. An empty one is refused before the
    // division below.
    const QRectF box = renderer.viewBoxF();
    if (box.width() <= 0 || box.height() <= 0) {
        Fail(QStringLiteral("%1 has no view box").arg(layer.svg));
        return false;
    }
    const double drawing = box.width() / box.height();
    const double target = double(layer.size.width()) / layer.size.height();
    // Compares the proportions with a tolerance of one percent, since whole pixels can't hit each
    // ratio. A 300 x 200 box (1.5) fits 1000 x 667, off by about 0.0005; a 100 x 50 box (2.0) does
    // not fit 64 x 31, off by about 0.031.
    if (std::abs(drawing / target - 1.0) > 0.01) {
        Fail(QStringLiteral("%1 is %2 x %3, which does not fit %4 x %5")
                 .arg(layer.svg)
                 .arg(box.width())
                 .arg(box.height())
                 .arg(layer.size.width())
                 .arg(layer.size.height()));
        return false;
    }
    image = QImage(layer.size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before anything is blended onto it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(layer.size)));
    // The painter has to let go of the image before the next line replaces it.
    painter.end();
    image = image.convertToFormat(QImage::Format_ARGB32);
    return true;
}

// Qt's ico writer stores one image per file; the single-image files are
// joined into one icon directory (6-byte header, 16-byte entry per image).
bool JoinIcons(const QVector<QByteArray>& singles, QByteArray& joined)
{
    const int headerSize = 6;
    const int entrySize = 16;
    QByteArray directory(headerSize + entrySize * singles.size(), '\0');
    QByteArray data;
    uchar* dir = reinterpret_cast<uchar*>(directory.data());
    // Icon header in little-endian order: a reserved 0, the type 1 for icons, then the number of
    // images.
    qToLittleEndian<quint16>(0, dir);
    qToLittleEndian<quint16>(1, dir + 2);
    qToLittleEndian<quint16>(quint16(singles.size()), dir + 4);
    for (int i = 0; i < singles.size(); ++i) {
        const QByteArray& single = singles[i];
        if (single.size() < headerSize + entrySize)
            return false;
        const uchar* in = reinterpret_cast<const uchar*>(single.constData());
        // Each input must itself be an icon file with exactly one image, since just its first
        // entry is carried over.
        if (qFromLittleEndian<quint16>(in + 2) != 1 || qFromLittleEndian<quint16>(in + 4) != 1)
            return false;
        const quint32 length = qFromLittleEndian<quint32>(in + headerSize + 8);
        const quint32 offset = qFromLittleEndian<quint32>(in + headerSize + 12);
        // Written as a subtraction because offset + length could wrap at 32 bits: 100 + 4294967280
        // would give 84 and pass. The first test keeps the subtraction from going below zero.
        if (offset > quint32(single.size()) || length > quint32(single.size()) - offset)
            return false;
        uchar* entry = dir + headerSize + entrySize * i;
        std::copy(in + headerSize, in + headerSize + entrySize, entry);
        // The copied entry stays valid but for its offset, which now counts from the start of the
        // joined file. With two images the directory takes 6 + 32 = 38 bytes, so the first starts
        // at 38 and, if it is 1000 bytes long, the second at 1038.
        qToLittleEndian<quint32>(quint32(directory.size() + data.size()), entry + 12);
        data.append(single.mid(int(offset), int(length)));
    }
    joined = directory + data;
    return true;
}

bool WriteIcon(const QVector<Layer>& layers, const QString& output)
{
    // Checked before any rendering, so that a missing plugin gets its own message.
    if (!QImageWriter::supportedImageFormats().contains("ico")) {
        Fail(QStringLiteral("Qt's ico image plugin is not available"));
        return false;
    }
    QVector<QByteArray> singles;
    for (const Layer& layer : layers) {
        QImage image;
        if (!Render(layer, image))
            return false;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "ico");
        if (!writer.write(image)) {
            Fail(QStringLiteral("cannot encode %1 as ico: %2").arg(layer.svg, writer.errorString()));
            return false;
        }
        singles.append(buffer.data());
    }
    QByteArray joined;
    if (!JoinIcons(singles, joined)) {
        Fail(QStringLiteral("unexpected data from the ico writer"));
        return false;
    }

    // Read the joined icon back: every size must come out as it went in.
    QBuffer check(&joined);
    check.open(QIODevice::ReadOnly);
    QImageReader reader(&check, "ico");
    if (reader.imageCount() != layers.size()) {
        Fail(QStringLiteral("the joined icon holds %1 images instead of %2").arg(reader.imageCount()).arg(layers.size()));
        return false;
    }
    for (int i = 0; i < layers.size(); ++i) {
        // The reader already stands at the first image; a jump is needed just from the second on.
        if (i > 0 && !reader.jumpToNextImage())
            return false;
        const QImage image = reader.read();
        // An image that could not be decoded has the size 0 x 0 and so fails here too.
        if (image.size() != layers[i].size) {
            Fail(QStringLiteral("image %1 of the joined icon reads back as %2 x %3")
                     .arg(i)
                     .arg(image.width())
                     .arg(image.height()));
            return false;
        }
    }

    QFile file(output);
    // The output is opened after the check has passed. QFile buffers its writes, so a full disk
    // may show up only at the flush.
    if (!file.open(QIODevice::WriteOnly) || file.write(joined) != joined.size() || !file.flush()) {
        Fail(QStringLiteral("cannot write %1").arg(output));
        return false;
    }
    return true;
}

bool WriteImage(const Layer& layer, const QString& output)
{
    QImage image;
    if (!Render(layer, image))
        return false;
    QImageWriter writer(output);
    if (!writer.write(image)) {
        Fail(QStringLiteral("cannot write %1: %2").arg(output, writer.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    // No event loop runs, but Qt uses the application object to locate its image plugins.
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    // The program name and the output make two, and each drawing adds two more: 4, 6, 8 and so on.
    // An odd count means a size without its drawing.
    if (args.size() < 4 || args.size() % 2 != 0) {
        std::fprintf(stderr, "usage: %s <output> <width>x<height> <input.svg> [<width>x<height> <input.svg> ...]\n",
                     argv[0]);
        return 2;
    }
    const QString output = args[1];
    QVector<Layer> layers;
    for (int i = 2; i + 1 < args.size(); i += 2) {
        Layer layer;
        if (!ParseSize(args[i], layer.size)) {
            Fail(QStringLiteral("bad size %1").arg(args[i]));
            return 2;
        }
        layer.svg = args[i + 1];
        layers.append(layer);
    }

    const bool icon = QFileInfo(output).suffix().compare(QLatin1String("ico"), Qt::CaseInsensitive) == 0;
    if (!icon && layers.size() != 1) {
        Fail(QStringLiteral("only an .ico output takes more than one size"));
        return 2;
    }
    // The checks above guarantee at least one layer, so layers[0] exists.
    const bool ok = icon ? WriteIcon(layers, output) : WriteImage(layers[0], output);
    if (!ok) {
        // A failed run leaves nothing under the output name. Exit code 1 stands for failed work, 2
        // for a bad command line.
        QFile::remove(output);
        return 1;
    }
    return 0;
}
