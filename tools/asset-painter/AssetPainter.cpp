// Paints the launcher's backdrop (a 1920 × 1080 JPEG) and its window icon (an ICO of six PNG
// images, 16 to 256 px) from the colour tokens of the HUD theme. The same theme gives the same
// pictures: every random choice comes from a fixed seed.
//
//   velkorand-asset-painter <theme.tres> <backdrop.jpg> <icon.ico>
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRadialGradient>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/core/hud/HudTokens.h"

namespace {

namespace hud = velkorand::launcher::core::hud;

QColor ColorOf(const hud::TokenTable& tokens, const char* name, double alpha = 1.0) {
  const hud::HudColor& c = hud::HudTokens::Token(tokens, name);
  return QColor(c.R, c.G, c.B, static_cast<int>(std::lround(255 * alpha)));
}

// A small fixed-seed generator (xorshift): the pictures are the same on every build.
class Random {
 public:
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<double>(state_ >> 11) / static_cast<double>(1ULL << 53);
  }

 private:
  std::uint64_t state_ = 0x5645'4c4b'4f52'414eULL;
};

QImage PaintBackdrop(const hud::TokenTable& tokens) {
  constexpr int kWidth = 1920;
  constexpr int kHeight = 1080;
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);

  // Deep plate glass at the top, a little lighter towards a horizon below the middle.
  const QColor base = ColorOf(tokens, "plate_glass");
  QLinearGradient sky(0, 0, 0, kHeight);
  sky.setColorAt(0.0, base.darker(160));
  sky.setColorAt(0.62, base.lighter(190));
  sky.setColorAt(1.0, base.darker(130));
  painter.fillRect(image.rect(), sky);

  // Soft glows in the accent and the readout colours, like distant lights behind glass.
  Random random;
  const std::array<const char*, 3> glowTokens = {"railgun_pip", "reticle", "waypoint"};
  for (int i = 0; i < 7; ++i) {
    const double x = random.Next() * kWidth;
    const double y = kHeight * (0.25 + 0.5 * random.Next());
    const double radius = 260 + random.Next() * 520;
    QRadialGradient glow(x, y, radius);
    glow.setColorAt(0.0, ColorOf(tokens, glowTokens[static_cast<std::size_t>(i) % glowTokens.size()], 0.16));
    glow.setColorAt(1.0, QColor(0, 0, 0, 0));
    painter.fillRect(image.rect(), glow);
  }

  // A floor grid running to the horizon in the faint line colour.
  const double horizon = kHeight * 0.62;
  QPen line(ColorOf(tokens, "faint", 0.55));
  line.setWidthF(1.2);
  painter.setPen(line);
  for (int i = -24; i <= 24; ++i) {
    const double bottomX = kWidth / 2.0 + i * 150.0;
    painter.drawLine(QPointF(kWidth / 2.0 + i * 12.0, horizon), QPointF(bottomX, kHeight));
  }
  for (int i = 1; i <= 14; ++i) {
    const double t = std::pow(i / 14.0, 2.2);
    const double y = horizon + t * (kHeight - horizon);
    painter.drawLine(QPointF(0, y), QPointF(kWidth, y));
  }
  // The horizon itself, lit in the accent colour.
  QLinearGradient band(0, horizon - 40, 0, horizon + 40);
  band.setColorAt(0.0, QColor(0, 0, 0, 0));
  band.setColorAt(0.5, ColorOf(tokens, "railgun_pip", 0.22));
  band.setColorAt(1.0, QColor(0, 0, 0, 0));
  painter.fillRect(QRectF(0, horizon - 40, kWidth, 80), band);

  // Specks of light above the horizon.
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < 900; ++i) {
    const double x = random.Next() * kWidth;
    const double y = random.Next() * horizon;
    const double size = 0.6 + random.Next() * 1.6;
    painter.setBrush(ColorOf(tokens, "lit", 0.08 + 0.4 * random.Next() * random.Next()));
    painter.drawEllipse(QPointF(x, y), size, size);
  }
  painter.end();
  return image;
}

// The launcher's mark: a chamfered plate with an accent edge and a lit chevron.
QImage PaintIcon(const hud::TokenTable& tokens, int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  const double edge = std::max(1.0, s / 16.0);
  const double inset = edge / 2;
  const double chamfer = s * 0.29;
  QPainterPath plate;
  plate.moveTo(chamfer, inset);
  plate.lineTo(s - chamfer, inset);
  plate.lineTo(s - inset, chamfer);
  plate.lineTo(s - inset, s - chamfer);
  plate.lineTo(s - chamfer, s - inset);
  plate.lineTo(chamfer, s - inset);
  plate.lineTo(inset, s - chamfer);
  plate.lineTo(inset, chamfer);
  plate.closeSubpath();
  QColor fill = ColorOf(tokens, "plate_glass");
  fill.setAlpha(255);
  painter.fillPath(plate, fill);
  QPen rim(ColorOf(tokens, "railgun_pip"));
  rim.setWidthF(edge);
  rim.setJoinStyle(Qt::MiterJoin);
  painter.strokePath(plate, rim);

  QPainterPath chevron;
  chevron.moveTo(s * 0.28, s * 0.30);
  chevron.lineTo(s * 0.50, s * 0.72);
  chevron.lineTo(s * 0.72, s * 0.30);
  QPen mark(ColorOf(tokens, "lit"));
  mark.setWidthF(std::max(1.5, s / 9.0));
  mark.setCapStyle(Qt::SquareCap);
  mark.setJoinStyle(Qt::MiterJoin);
  painter.strokePath(chevron, mark);
  painter.end();
  return image;
}

void PutLe16(QByteArray& out, int value) {
  out.append(static_cast<char>(value & 0xff));
  out.append(static_cast<char>((value >> 8) & 0xff));
}

void PutLe32(QByteArray& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

QByteArray IcoOf(const std::vector<QImage>& images) {
  std::vector<QByteArray> pngs;
  for (const QImage& image : images) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw std::runtime_error("a PNG image can't be written");
    pngs.push_back(png);
  }
  QByteArray out;
  PutLe16(out, 0);
  PutLe16(out, 1);
  PutLe16(out, static_cast<int>(images.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int size = images[i].width();
    out.append(static_cast<char>(size >= 256 ? 0 : size));  // 0 stands for 256
    out.append(static_cast<char>(size >= 256 ? 0 : size));
    out.append('\0');  // no palette
    out.append('\0');
    PutLe16(out, 1);   // planes
    PutLe16(out, 32);  // bits per pixel
    PutLe32(out, static_cast<std::uint32_t>(pngs[i].size()));
    PutLe32(out, offset);
    offset += static_cast<std::uint32_t>(pngs[i].size());
  }
  for (const QByteArray& png : pngs) out.append(png);
  return out;
}

std::string ReadText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("can't read ") + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: velkorand-asset-painter <theme.tres> <backdrop.jpg> <icon.ico>\n");
    return 2;
  }
  try {
    // The image writers come as plugins, which need the application object to be found.
    QCoreApplication application(argc, argv);
    const hud::TokenTable tokens = hud::HudTokens::Parse(ReadText(argv[1]));
    if (!PaintBackdrop(tokens).save(QString::fromLocal8Bit(argv[2]), "JPG", 88)) {
      throw std::runtime_error(std::string("can't write ") + argv[2]);
    }
    std::vector<QImage> icons;
    for (const int size : {16, 32, 48, 64, 128, 256}) icons.push_back(PaintIcon(tokens, size));
    QFile ico(QString::fromLocal8Bit(argv[3]));
    if (!ico.open(QIODevice::WriteOnly) || ico.write(IcoOf(icons)) < 0) {
      throw std::runtime_error(std::string("can't write ") + argv[3]);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velkorand-asset-painter: %s\n", error.what());
    return 1;
  }
  return 0;
}
