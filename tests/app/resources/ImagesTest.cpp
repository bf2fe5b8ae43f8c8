#include "app/core/CoreTestEnvironment.h"
#include "ImagesProbe.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct ImageCase {
    const char* name;
    QSize size;
};

std::ostream& operator<<(std::ostream& out, const ImageCase& image)
{
    return out << image.name;
}

// Share of pixels that are not fully transparent.
double Coverage(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    qint64 covered = 0;
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            covered += qAlpha(line[x]) > 0 ? 1 : 0;
    }
    return double(covered) / (qint64(argb.width()) * argb.height());
}

class ImagesTest : public ::testing::TestWithParam<ImageCase> {
protected:
    void SetUp() override { ASSERT_TRUE(ImagesProbeSeesImages()); }
};

} // namespace

// Each image loads at the size the program lays it out for, on a transparent
// ground (the corners) with a drawing on it.
TEST_P(ImagesTest, LoadsAtItsSizeWithTransparentCorners)
{
    const ImageCase& c = GetParam();
    QImageReader reader(QStringLiteral(":/images/") + QString::fromLatin1(c.name) + QStringLiteral(".png"));
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), c.size);
    ASSERT_TRUE(image.hasAlphaChannel());
    const int right = image.width() - 1, bottom = image.height() - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)})
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
    EXPECT_GT(Coverage(image), 0.05);
}

INSTANTIATE_TEST_SUITE_P(Images, ImagesTest,
    ::testing::Values(ImageCase{"KelvoBanner", QSize(760, 180)},
                      ImageCase{"KelvoLogo", QSize(238, 56)},
                      ImageCase{"Diagnose", QSize(350, 200)},
                      ImageCase{"RecordReplay", QSize(350, 200)},
                      ImageCase{"WarningSign", QSize(128, 128)},
                      ImageCase{"OKSign", QSize(128, 128)},
                      ImageCase{"InfoSign", QSize(128, 128)}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

TEST(ImagesResource, HoldsExactlyTheProgramsImages)
{
    ASSERT_TRUE(ImagesProbeSeesImages());
    QStringList names = QDir(QStringLiteral(":/images")).entryList(QDir::Files);
    names.sort();
    EXPECT_EQ(names, QStringList({"Diagnose.png", "InfoSign.png", "KelvoBanner.png", "KelvoLogo.png", "OKSign.png",
                                  "RecordReplay.png", "Vantora.ico", "WarningSign.png"}));
}

// The window icon carries every size, each read back whole, and QIcon offers them all.
TEST(ImagesResource, WindowIconHoldsAllSizes)
{
    ASSERT_TRUE(ImagesProbeSeesImages());
    const QString path = QStringLiteral(":/images/Vantora.ico");
    const QList<QSize> sizes = {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(256, 256)};

    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("ico"));
    ASSERT_EQ(reader.imageCount(), sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        if (i > 0) {
            ASSERT_TRUE(reader.jumpToNextImage());
        }
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << i << ": " << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), sizes[i]);
        ASSERT_TRUE(image.hasAlphaChannel()) << i;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << i;
        EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255) << i;
    }

    const QIcon icon(path);
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> available = icon.availableSizes();
    for (const QSize& size : sizes) {
        EXPECT_TRUE(available.contains(size)) << size.width();
        EXPECT_EQ(icon.pixmap(size).size(), size) << size.width();
    }
}
