// The skin file and the default keyboard picture.
#include <gtest/gtest.h>

#include <memory>

#include "desktop/skin.h"
#include "machine/machine.h"
#include "qt_fixture.h"
#include "support/capture_host.h"
#include "support/temp_folder.h"

namespace vorna::qt {
namespace {

const QRgb outline = qRgb(0x80, 0x80, 0x80);
const QRgb keyFace = qRgb(0xE0, 0xE0, 0xE0);
const QRgb background = qRgb(0xC0, 0xC0, 0xC0);

// The touch layout the pictures are drawn from.
struct LayoutOwner {
    TouchLayout layout;
    QImage drawDefaultSkin(int width, int height) const { return qt::drawDefaultSkin(layout, width, height); }
    QRect keyPlace(int group, int row, int column) const { return qt::keyPlace(layout, group, row, column); }
};

class DefaultSkinTest : public ::testing::TestWithParam<Layout>, protected LayoutOwner {
protected:
    void SetUp() override { layout = TouchLayout(GetParam()); }
};

// Every key of the layout is a grey outline with its face inside, at the
// place of its cell; the second cell of a wide key spans both cells.
TEST_P(DefaultSkinTest, DrawsEveryKeyWhereTheLayoutHasIt) {
    const QImage picture = drawDefaultSkin(640, 492).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), QSize(640, 492));
    int keys = 0, wideKeys = 0;
    for (int g = 0; g < touchGroupCount; ++g) {
        const TouchGroup& group = layout.group(g);
        for (int r = 0; r < group.rows; ++r) {
            for (int c = 0; c < group.columns; ++c) {
                const TouchKey key = layout.key(g, r, c);
                if (!key.exists || key.code == noKey) continue;
                const QRect place = keyPlace(g, r, c);
                SCOPED_TRACE(testing::Message() << "group " << g << " row " << r << " column " << c);
                EXPECT_EQ(place.top(), key.top);
                EXPECT_EQ(place.height(), group.keyHeight);
                if (place.left() == key.left) {
                    ++keys;
                    EXPECT_EQ(place.width(), group.keyWidth);
                } else {
                    ++wideKeys;
                    // From the left cell's edge to the right edge of this cell.
                    EXPECT_EQ(place.left(), layout.key(g, r, c - 1).left);
                    EXPECT_EQ(place.right() + 1, key.left + group.keyWidth);
                }
                // Keys of other groups may lie over this one's right or
                // bottom edge; the top left corner is always its own.
                EXPECT_EQ(picture.pixel(place.topLeft()), outline);
                EXPECT_EQ(picture.pixel(place.topLeft() + QPoint(1, 1)), keyFace);
            }
        }
    }
    EXPECT_GT(keys, 60);
    EXPECT_EQ(wideKeys, 6);  // PF1-PF5 and SPACE
}

TEST_P(DefaultSkinTest, GapsBetweenKeysShowTheBackground) {
    const QImage picture = drawDefaultSkin(640, 492).convertToFormat(QImage::Format_RGB32);
    const QRect q = keyPlace(6, 1, 1);  // "Q", and "W" right of it
    const QRect w = keyPlace(6, 1, 2);
    ASSERT_LT(q.right() + 1, w.left());
    EXPECT_EQ(picture.pixel((q.right() + w.left() + 1) / 2, q.center().y()), background);
    EXPECT_EQ(picture.pixel(picture.width() - 1, picture.height() - 1), background);
}

TEST_P(DefaultSkinTest, LabelsAreDrawnInsideTheKeys) {
    const QImage picture = drawDefaultSkin(640, 492).convertToFormat(QImage::Format_RGB32);
    const TouchKey q = layout.key(6, 1, 1);  // "Q"
    ASSERT_EQ(q.code, 1);
    int dark = 0;
    for (int y = q.outline.top() + 1; y < q.outline.bottom(); ++y)
        for (int x = q.outline.left() + 1; x < q.outline.right(); ++x)
            if (qRed(picture.pixel(x, y)) < 0xA0) ++dark;
    EXPECT_GT(dark, 5);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DefaultSkinTest, ::testing::Values(Layout::Portrait, Layout::Landscape),
                         [](const auto& info) { return info.param == Layout::Portrait ? "Portrait" : "Landscape"; });

class DefaultSkinLandscape : public ::testing::Test, protected LayoutOwner {};

TEST_F(DefaultSkinLandscape, MovedKeysFormOneRowAndGroupOneIsNotDrawn) {
    layout = TouchLayout(Layout::Landscape);
    const QImage picture = drawDefaultSkin(640, 400).convertToFormat(QImage::Format_RGB32);
    for (int left : {162, 204, 246, 288, 330, 372, 444}) {
        EXPECT_EQ(picture.pixel(left, 110), outline) << left;
        EXPECT_EQ(picture.pixel(left + 1, 111), keyFace) << left;
        EXPECT_EQ(picture.pixel(left + 1, 143), keyFace) << left;
        EXPECT_EQ(picture.pixel(left + 1, 144), outline) << left;
        EXPECT_NE(picture.pixel(left + 1, 145), keyFace) << left;
    }
    // "sin" (group 1, row 0, column 1) has no place in this layout.
    EXPECT_FALSE(layout.key(1, 0, 1).exists);
}

TEST(SkinFile, LoadsAPictureAndRefusesOthers) {
    test::TempFolder folder;
    QImage source(320, 200, QImage::Format_RGB32);
    source.fill(qRgb(10, 20, 30));
    ASSERT_TRUE(source.save(QString::fromStdString(folder.file("e500_l.bmp")), "BMP"));
    const QImage loaded = loadSkin(QString::fromStdString(folder.file("e500_l.bmp")));
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(loaded.size(), QSize(320, 200));
    EXPECT_EQ(loaded.pixel(5, 5), qRgb(10, 20, 30));
    // A larger skin keeps its size: it sets the picture's size.
    QImage large(800, 600, QImage::Format_RGB32);
    large.fill(qRgb(1, 2, 3));
    ASSERT_TRUE(large.save(QString::fromStdString(folder.file("large.bmp")), "BMP"));
    EXPECT_EQ(loadSkin(QString::fromStdString(folder.file("large.bmp"))).size(), QSize(800, 600));

    folder.write("e500_P.bmp", {'B', 'M', 1, 2, 3});
    EXPECT_TRUE(loadSkin(QString::fromStdString(folder.file("e500_P.bmp"))).isNull());
    EXPECT_TRUE(loadSkin(QString::fromStdString(folder.file("missing.bmp"))).isNull());
}

}  // namespace
}  // namespace vorna::qt
