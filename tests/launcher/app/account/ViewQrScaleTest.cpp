// The authenticator's QR code grabbed from a window at a display scale of its own (one binary a
// scale: the scale is read when the application starts): its modules are whole device pixels
// and a barcode reader reads the enrolment link back from the picture.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "launcher/app/account/QrView.h"
#include "launcher/app/hud/Theme.h"
#include "tests/launcher/app/hud/PixelChecks.h"
#include "tests/support/qt/QmlScene.h"

#ifndef VELKORAND_QR_SCALE
#error "VELKORAND_QR_SCALE names the display scale of this binary"
#endif

namespace velkorand::launcher {
namespace {

constexpr int Scale = VELKORAND_QR_SCALE;

struct Case {
  QString text;
  int modulePixels;  // at this scale, in a view of at most 150 units
};

TEST(ViewQrScaleTest, TheCodeReadsBackOnWholeDevicePixels) {
  qputenv("QT_SCALE_FACTOR", QByteArray::number(Scale));
  const QString link = QStringLiteral("otpauth://totp/Velkorand:ann?secret=JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP&issuer=Velkorand");
  // 213 bytes: version 10, 57 modules, 130 units at 2 units a module.
  const QString longest = link + QStringLiteral("&x=") + QString(213 - link.size() - 3, u'a');
  for (const QString& text : {link, longest}) {
    tests::QmlScene scene(QStringLiteral(R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: 200; height: 200
    QrView { objectName: "qr"; x: 10; y: 10; maximumWidth: 150; maximumHeight: 150; width: implicitWidth; height: implicitHeight
             dark: Theme.PlateSolid; light: Theme.Lit }
})"),
                          QSize(200, 200));
    ASSERT_TRUE(scene.Warnings().isEmpty()) << scene.Warnings().join("\n").toStdString();
    ASSERT_DOUBLE_EQ(scene.Window().effectiveDevicePixelRatio(), Scale);
    auto* qr = scene.Find<QrView>("qr");
    qr->SetText(text);
    const int n = qr->Modules();
    ASSERT_GT(n, 0);
    const int m = QrView::ModulePixels(n, qr->width() * Scale);
    if (n == 57) {
      EXPECT_EQ(m, 2 * Scale);
    }
    const QImage image = scene.Grab();
    const auto& modules = qr->Code()->Modules();
    const int origin = 10 * Scale;
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        const QColor expected = modules[y][x] ? Theme::Instance().PlateSolid() : Theme::Instance().Lit();
        for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{m - 1, m - 1}}) {
          ASSERT_TRUE(PixelNear(image, origin + (x + 4) * m + dx, origin + (y + 4) * m + dy, expected, 0)) << x << "," << y;
        }
      }
    }
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("qr.png"));
    ASSERT_TRUE(image.save(picture));
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), picture});
    ASSERT_TRUE(zbar.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), text);
  }
}

}  // namespace
}  // namespace velkorand::launcher
