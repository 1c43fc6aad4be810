#include "resources/status_images.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace vireo::resources {
namespace {

// ---- the table -------------------------------------------------------------

// The pictures of the one table, as bitmaps and as icons.
std::vector<SignalArt> Arts(bool icons) {
  std::vector<SignalArt> arts;
  for (const device::StatusPicture& p : device::kStatusPictures) {
    arts.push_back({icons ? p.icon : p.image, p.family, p.level, p.words});
  }
  return arts;
}

const std::vector<SignalArt> kBitmaps = Arts(false);
const std::vector<SignalArt> kTrayIcons = Arts(true);

const std::vector<int> kTraySizes{16, 22, 24, 32, 48};
const std::vector<int> kProgramSizes{16, 22, 24, 32, 48, 64, 128, 256};

std::optional<SignalArt> Find(const std::vector<SignalArt>& table, int id) {
  for (const SignalArt& art : table) {
    if (art.id == id) return art;
  }
  return std::nullopt;
}

// ---- colours -----------------------------------------------------------------

struct Palette {
  QColor top;  // the tile's gradient, top to bottom
  QColor bottom;
  QColor edge;  // its one-pixel rim
  QColor slot;  // an empty bar
  QColor slotRim;
};

Palette PaletteOf(Family family) {
  switch (family) {
    case Family::A:
      return {QColor(0x8a, 0x5c, 0xc8), QColor(0x5e, 0x32, 0x9a), QColor(0x3f, 0x1f, 0x6a),
              QColor(0x4c, 0x27, 0x7e), QColor(0xa7, 0x8a, 0xd2)};
    case Family::B:
      return {QColor(0x3f, 0xa8, 0x55), QColor(0x23, 0x7a, 0x37), QColor(0x16, 0x52, 0x24),
              QColor(0x1b, 0x63, 0x2c), QColor(0x86, 0xc8, 0x94)};
    case Family::NoCard:
      break;
  }
  return {QColor(0x94, 0x94, 0x94), QColor(0x6c, 0x6c, 0x6c), QColor(0x4a, 0x4a, 0x4a),
          QColor(0x5a, 0x5a, 0x5a), QColor(0xb0, 0xb0, 0xb0)};
}

const QColor kInk(0xff, 0xff, 0xff);

// ---- words -------------------------------------------------------------------

QStringList LinesOf(Words words) {
  if (words == Words::Japanese) return {QStringLiteral(u"圏外")};
  return {QStringLiteral("OUT OF"), QStringLiteral("RANGE")};
}

// The largest pixel size (not above `maxPx`) at which every line fits `box`
// by its inked bounds, the lines stacked with a small gap; 0 if none fits.
int FitPixelSize(QFont font, const QStringList& lines, QSizeF box, int maxPx) {
  for (int px = maxPx; px >= 5; --px) {
    font.setPixelSize(px);
    const QFontMetricsF fm(font);
    qreal width = 0;
    qreal height = 0;
    for (const QString& line : lines) {
      const QRectF ink = fm.tightBoundingRect(line);
      width = std::max(width, ink.width());
      height += ink.height();
    }
    height += (lines.size() - 1) * std::max<qreal>(1.0, px * 0.28);
    if (width <= box.width() && height <= box.height()) return px;
  }
  return 0;
}

// Draws the lines centred in `box` at `px` pixels.
void DrawLines(QPainter& p, QFont font, const QStringList& lines, const QRectF& box, int px) {
  font.setPixelSize(px);
  const QFontMetricsF fm(font);
  const qreal gap = std::max<qreal>(1.0, px * 0.28);
  std::vector<QRectF> inks;
  qreal height = -gap;
  for (const QString& line : lines) {
    inks.push_back(fm.tightBoundingRect(line));
    height += inks.back().height() + gap;
  }
  p.setFont(font);
  p.setPen(kInk);
  qreal y = box.center().y() - height / 2;
  for (int i = 0; i < lines.size(); ++i) {
    const QRectF& ink = inks[i];
    const qreal x = box.center().x() - ink.width() / 2 - ink.left();
    p.drawText(QPointF(std::round(x), std::round(y - ink.top())), lines[i]);
    y += ink.height() + gap;
  }
}

// ---- the tile, the antenna and the bars ------------------------------------

void DrawTile(QPainter& p, int size, Family family, bool rounded) {
  const Palette pal = PaletteOf(family);
  QLinearGradient fill(0, 0, 0, size);
  fill.setColorAt(0, pal.top);
  fill.setColorAt(1, pal.bottom);
  if (!rounded) {
    p.fillRect(0, 0, size, size, fill);
    p.setPen(QPen(pal.edge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, size - 1, size - 1));
    return;
  }
  const qreal radius = std::max(2.0, size * 0.18);
  p.setPen(QPen(pal.edge, size >= 32 ? 1.0 : 0.8));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), radius, radius);
}

// Pixel layout of the antenna and the three bars in a tile of `size`.
struct SignalLayout {
  int margin;
  int barWidth;
  int gap;
  int barsLeft;
  int top;
  int bottom;
  qreal pen;
  QRectF bar(int i) const {  // i = 0, 1, 2, shortest first
    const int height = (bottom - top) * (i + 1) / 3;
    return QRectF(barsLeft + i * (barWidth + gap), bottom - height, barWidth, height);
  }
  QRectF barsArea() const { return QRectF(barsLeft, top, 3 * barWidth + 2 * gap, bottom - top); }
};

SignalLayout LayoutFor(int size) {
  SignalLayout l{};
  l.margin = std::max(1, static_cast<int>(std::lround(size * 0.09)));
  const int inner = size - 2 * l.margin;
  l.barWidth = std::max(2, static_cast<int>(std::lround(inner * 0.13)));
  l.gap = std::max(1, static_cast<int>(std::lround(inner * 0.045)));
  l.barsLeft = size - l.margin - (3 * l.barWidth + 2 * l.gap);
  const int pad = size >= 32 ? static_cast<int>(std::lround(inner * 0.08)) : 1;
  l.top = l.margin + pad;
  l.bottom = size - l.margin - pad;
  l.pen = std::max(1.2, size * 0.055);
  return l;
}

void DrawAntenna(QPainter& p, const SignalLayout& l) {
  const qreal left = l.margin;
  const qreal right = l.barsLeft - l.gap;
  const qreal cx = std::round((left + right) / 2) + (static_cast<int>(l.pen) % 2 ? 0.5 : 0);
  const qreal half = (right - left) * 0.36;
  const qreal top = l.top + l.pen / 2;
  const qreal tip = top + (l.bottom - l.top) * 0.36;
  QPen pen(kInk, l.pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  QPainterPath head;
  head.moveTo(cx - half, top);
  head.lineTo(cx + half, top);
  head.lineTo(cx, tip);
  head.closeSubpath();
  p.drawPath(head);
  p.drawLine(QPointF(cx, top), QPointF(cx, l.bottom - l.pen / 2));
}

void DrawBars(QPainter& p, const SignalLayout& l, int bars, Family family) {
  const Palette pal = PaletteOf(family);
  for (int i = 0; i < 3; ++i) {
    const QRectF r = l.bar(i);
    if (i < bars) {
      p.fillRect(r, kInk);
    } else {
      p.fillRect(r, pal.slot);
      // A rim only where there is room for it: on a small icon a light rim
      // would read as a lit bar.
      if (l.barWidth >= 4) {
        p.setPen(QPen(pal.slotRim, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
      }
    }
  }
}

// Out of range without words: the antenna and a cross where the bars are.
void DrawCross(QPainter& p, const SignalLayout& l) {
  const QRectF area = l.barsArea();
  const qreal side = std::min(area.width(), area.height() * 0.7);
  const QRectF box(area.center().x() - side / 2, l.bottom - side, side, side);
  const qreal inset = l.pen / 2;
  p.setPen(QPen(kInk, l.pen * 1.1, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(box.topLeft() + QPointF(inset, inset), box.bottomRight() - QPointF(inset, inset));
  p.drawLine(box.topRight() + QPointF(-inset, inset), box.bottomLeft() + QPointF(inset, -inset));
}

// The smallest legible word size: kanji need more pixels than capitals.
int MinimumWordPixels(Words words) { return words == Words::Japanese ? 11 : 8; }

// Draws a signal picture into a square of `size`; `rounded` for icons.
void DrawSignalArt(QPainter& p, const SignalArt& art, int size, bool rounded) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  DrawTile(p, size, art.family, rounded);
  const SignalLayout layout = LayoutFor(size);
  if (art.level > 0) {
    DrawAntenna(p, layout);
    DrawBars(p, layout, art.level - 1, art.family);
    return;
  }
  const int inset = std::max(2, static_cast<int>(std::lround(size * 0.08)));
  const QRectF box(inset, inset, size - 2 * inset, size - 2 * inset);
  const QFont font = WordsFont(art.words);
  const QStringList lines = LinesOf(art.words);
  const int px = FitPixelSize(font, lines, box.size(), size / 2);
  if (px >= MinimumWordPixels(art.words) && (!rounded || size >= 32)) {
    DrawLines(p, font, lines, box, px);
    return;
  }
  DrawAntenna(p, layout);
  DrawCross(p, layout);
}

QImage TransparentSquare(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// ---- program icons -----------------------------------------------------------

void DrawProgramTile(QPainter& p, int size, QColor top, QColor bottom, QColor edge) {
  QLinearGradient fill(0, 0, 0, size);
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  const qreal radius = size * 0.2;
  p.setPen(QPen(edge, std::max(0.8, size / 48.0)));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), radius, radius);
}

// The utility: a mast whose tip sends waves to both sides.
void DrawUtilityIcon(QPainter& p, int size) {
  DrawProgramTile(p, size, QColor(0x3b, 0x8e, 0xe6), QColor(0x1b, 0x4f, 0x9c),
                  QColor(0x12, 0x38, 0x70));
  const qreal s = size;
  const QPointF tip(s / 2, s * 0.40);
  const qreal pen = std::max(1.2, s * 0.065);
  // The tower: a slim triangle from the tip to the ground.
  QPainterPath tower;
  tower.moveTo(tip);
  tower.lineTo(s / 2 + s * 0.14, s * 0.86);
  tower.lineTo(s / 2 - s * 0.14, s * 0.86);
  tower.closeSubpath();
  p.setPen(QPen(Qt::white, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(tower);
  if (size >= 32) {
    p.drawLine(QPointF(s / 2 - s * 0.07, s * 0.64), QPointF(s / 2 + s * 0.07, s * 0.64));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(tip, s * 0.075, s * 0.075);
  // Waves: arcs of 90 degrees left and right of the tip.
  const int waves = size < 24 ? 1 : 2;
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::white, pen, Qt::SolidLine, Qt::RoundCap));
  for (int i = 1; i <= waves; ++i) {
    const qreal r = s * (0.07 + 0.14 * i);
    const QRectF circle(tip.x() - r, tip.y() - r, 2 * r, 2 * r);
    p.drawArc(circle, -45 * 16, 90 * 16);  // right
    p.drawArc(circle, 135 * 16, 90 * 16);  // left
  }
}

// The update program: a data card with a circular arrow on it.
void DrawUpdateIcon(QPainter& p, int size) {
  DrawProgramTile(p, size, QColor(0xf4, 0xa1, 0x3a), QColor(0xd0, 0x6a, 0x0a),
                  QColor(0x8c, 0x45, 0x05));
  const qreal s = size;
  const QColor arrowColour(0xc0, 0x5e, 0x05);
  // The card, with its plug on the left.
  const QRectF card(s * 0.24, s * 0.26, s * 0.64, s * 0.48);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xff, 0xff, 0xff));
  p.drawRect(QRectF(s * 0.10, s * 0.40, s * 0.16, s * 0.20));
  p.drawRoundedRect(card, s * 0.06, s * 0.06);
  // The circular arrow: three quarters of a ring and a head at its end.
  const qreal r = s * 0.14;
  const QPointF c = card.center();
  const qreal pen = std::max(1.4, s * 0.065);
  p.setPen(QPen(arrowColour, pen, Qt::SolidLine, Qt::FlatCap));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 90 * 16, 270 * 16);
  // The arc runs counter-clockwise from the top to the right-hand side: the
  // head sits at 0 degrees and points down.
  const QPointF end(c.x() + r, c.y());
  const qreal head = std::max(2.0, s * 0.10);
  QPainterPath arrow;
  arrow.moveTo(end.x() - head, end.y() - head * 0.3);
  arrow.lineTo(end.x() + head, end.y() - head * 0.3);
  arrow.lineTo(end.x(), end.y() + head * 0.8);
  arrow.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(arrowColour);
  p.drawPath(arrow);
}

QFont FirstFamily(const QStringList& wanted) {
  const QStringList installed = QFontDatabase::families();
  for (const QString& family : wanted) {
    if (installed.contains(family, Qt::CaseInsensitive)) return QFont(family);
  }
  return QFont();  // whatever the system offers
}

}  // namespace

const std::vector<SignalArt>& StatusBitmapTable() { return kBitmaps; }
const std::vector<SignalArt>& TrayIconTable() { return kTrayIcons; }
const std::vector<int>& TrayIconSizes() { return kTraySizes; }
const std::vector<int>& ProgramIconSizes() { return kProgramSizes; }

bool IsStatusBitmapId(int id) { return Find(kBitmaps, id).has_value(); }
bool IsTrayIconId(int id) { return Find(kTrayIcons, id).has_value(); }
std::optional<SignalArt> StatusBitmapArt(int id) { return Find(kBitmaps, id); }
std::optional<SignalArt> TrayIconArt(int id) { return Find(kTrayIcons, id); }

std::string DescribeStatusBitmap(int id, bool japanese) {
  const std::optional<SignalArt> art = StatusBitmapArt(id);
  if (!art || art->family == Family::NoCard) return japanese ? "カードなし" : "no card";
  if (art->level == 0) return japanese ? "圏外" : "out of range";
  const int bars = art->level - 1;
  if (japanese) return "電波: " + std::to_string(bars) + "本";
  return "signal: " + std::to_string(bars) + (bars == 1 ? " bar" : " bars");
}

QFont WordsFont(Words words) {
  QFont font = words == Words::Japanese
                   ? FirstFamily({"IPAGothic", "IPAexGothic", "IPAPGothic", "Noto Sans CJK JP",
                                  "Noto Sans JP", "VL Gothic", "TakaoGothic"})
                   : FirstFamily({"DejaVu Sans", "Liberation Sans", "IPAGothic", "IPAexGothic"});
  font.setBold(true);
  font.setStyleStrategy(QFont::PreferAntialias);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

namespace {

// The pictures never change for an id, and the utility asks for the current
// one on every signal poll (once a second): each is drawn once, then handed
// out as a shared copy.
template <typename Picture>
const Picture& Cached(int id, Picture (*draw)(int)) {
  static std::mutex mutex;
  static std::map<int, Picture> drawn;
  std::lock_guard lock(mutex);
  auto it = drawn.find(id);
  if (it == drawn.end()) it = drawn.emplace(id, draw(id)).first;
  return it->second;
}

QImage DrawStatusBitmap(int id) {
  const std::optional<SignalArt> art = StatusBitmapArt(id);
  if (!art) return {};
  QImage canvas(kStatusImageSize, kStatusImageSize, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    QPainter p(&canvas);
    DrawSignalArt(p, *art, kStatusImageSize, false);
  }
  return canvas.convertToFormat(QImage::Format_RGB888);
}

QIcon DrawTrayIcon(int id) {
  QIcon icon;
  if (!IsTrayIconId(id)) return icon;
  for (int size : kTraySizes) icon.addPixmap(QPixmap::fromImage(TrayIconImage(id, size)));
  return icon;
}

}  // namespace

QImage StatusBitmap(int id) { return Cached(id, &DrawStatusBitmap); }

QImage TrayIconImage(int id, int size) {
  const std::optional<SignalArt> art = TrayIconArt(id);
  if (!art || size <= 0) return {};
  QImage image = TransparentSquare(size);
  QPainter p(&image);
  DrawSignalArt(p, *art, size, true);
  return image;
}

QIcon TrayIcon(int id) { return Cached(id, &DrawTrayIcon); }

QImage ProgramIconImage(int id, int size) {
  if ((id != kUtilityIconId && id != kUpdateIconId) || size <= 0) return {};
  QImage image = TransparentSquare(size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  if (id == kUtilityIconId) {
    DrawUtilityIcon(p, size);
  } else {
    DrawUpdateIcon(p, size);
  }
  return image;
}

QIcon ProgramIcon(int id) {
  QIcon icon;
  if (id != kUtilityIconId && id != kUpdateIconId) return icon;
  for (int size : kProgramSizes) icon.addPixmap(QPixmap::fromImage(ProgramIconImage(id, size)));
  return icon;
}

}  // namespace vireo::resources
