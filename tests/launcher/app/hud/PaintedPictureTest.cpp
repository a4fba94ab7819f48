// The pictures the painted items hand to their textures: the fill and the painting, at the size
// asked for, and a picture that is pixels only, which a copy or a later painter can't change.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include "launcher/app/hud/PaintedPicture.h"

namespace velkorand::launcher {
namespace {

TEST(PaintedPictureTest, HoldsTheFillAndThePaintingAtItsSize) {
  struct Case {
    QSize pixels;
    QColor fill;
  };
  const Case cases[] = {
      {QSize(1, 1), QColor(0, 0, 0, 0)},
      {QSize(7, 3), QColor(10, 20, 30)},
      {QSize(64, 48), QColor(255, 255, 255)},
  };
  for (const Case& row : cases) {
    const QImage picture = PaintedPicture::Paint(row.pixels, row.fill, [&](QPainter& painter) {
      painter.fillRect(QRect(0, 0, 1, 1), QColor(200, 0, 0));
    });
    ASSERT_FALSE(picture.isNull()) << row.pixels.width();
    EXPECT_EQ(picture.size(), row.pixels);
    EXPECT_EQ(picture.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_FALSE(picture.paintingActive());
    EXPECT_EQ(picture.pixelColor(0, 0).rgba(), QColor(200, 0, 0).rgba());
    const QPoint last(row.pixels.width() - 1, row.pixels.height() - 1);
    if (last != QPoint(0, 0)) {
      EXPECT_EQ(picture.pixelColor(last).rgba(), row.fill.rgba()) << row.pixels.width();
    }
  }
}

TEST(PaintedPictureTest, AnEmptySizeGivesNoPicture) {
  for (const QSize pixels : {QSize(0, 0), QSize(0, 5), QSize(5, 0), QSize(-1, 4)}) {
    bool painted = false;
    const QImage picture = PaintedPicture::Paint(pixels, Qt::white, [&](QPainter&) { painted = true; });
    EXPECT_TRUE(picture.isNull());
    EXPECT_FALSE(painted);
  }
}

TEST(PaintedPictureTest, PaintingACopyLeavesThePictureAsItWas) {
  const QImage picture = PaintedPicture::Paint(QSize(4, 4), QColor(0, 0, 255), [](QPainter&) {});
  QImage copy = picture;
  {
    QPainter painter(&copy);
    painter.fillRect(copy.rect(), QColor(0, 255, 0));
  }
  EXPECT_EQ(picture.pixelColor(2, 2).rgba(), QColor(0, 0, 255).rgba());
  EXPECT_EQ(copy.pixelColor(2, 2).rgba(), QColor(0, 255, 0).rgba());
}

}  // namespace
}  // namespace velkorand::launcher
