/*
 * Checks the status pictures and icons. Each bitmap listed in StatusBitmapTable is checked for
 * size, format and a unique id, and its description for screen readers is checked in both
 * languages. Tile colours are compared across families, and the white in the bar area is counted
 * to show it grows with the level, for bitmaps and tray icons alike. Tray and program icons are
 * checked at their sizes. The fixture makes sure a GUI application exists before each test, since
 * fonts and images need one, and the last test paints everything onto one sheet and saves it for a
 * person to inspect.
 */
#include "resources/status_images.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <set>
#include <string>

#include "utility/device/signal_image.h"

namespace vireo::resources {
namespace {

// Creates the application once, on first use, and never deletes it; argc and argv are static
// because QGuiApplication keeps referring to them while it lives.
QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "resources_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    // Only fills in the platform when the environment leaves it unset, so the tests run without a
    // display but an explicit choice still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

class StatusImages : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
};

// A pixel counts as ink only when all three channels exceed 200, so only near-white pixels are
// counted.
bool IsInk(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }

// Both bounds are inclusive: QRect's right() and bottom() are left+width-1 and top+height-1, so
// QRect(29, 4, 23, 48) covers x 29 to 51 and y 4 to 51.
int InkIn(const QImage& image, QRect area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) n += IsInk(image.pixel(x, y));
  }
  return n;
}

TEST_F(StatusImages, EveryBitmapIs56By56In24BitAndUnknownIdsAreNull) {
  std::set<int> ids;
  for (const SignalArt& art : StatusBitmapTable()) {
    SCOPED_TRACE(art.id);
    // insert().second is false when the id was already in the set.
    EXPECT_TRUE(ids.insert(art.id).second) << "listed twice";
    const QImage image = StatusBitmap(art.id);
    EXPECT_EQ(image.size(), QSize(56, 56));
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_EQ(image.depth(), 24);
    EXPECT_TRUE(IsStatusBitmapId(art.id));
  }
  // 126, 128-138 and the two no-card pictures.
  EXPECT_EQ(ids.size(), 14u);
  // Ids on either side of the listed ranges, which must be rejected and yield a null image.
  for (int id : {0, 125, 127, 139, 152, 155}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(IsStatusBitmapId(id));
    EXPECT_TRUE(StatusBitmap(id).isNull());
  }
}

TEST_F(StatusImages, DescribeWhatTheyShowForScreenReaders) {
  struct Case {
    const char* line;  // as the card reports the signal
    const char* english;
    const char* japanese;
  };
  const Case cases[] = {
      {"0,0,1", "out of range", "圏外"},
      {"1,0,1", "signal: 0 bars", "電波: 0本"},
      {"2,0,1", "signal: 1 bar", "電波: 1本"},
      {"0,4,3", "signal: 3 bars", "電波: 3本"},
  };
  for (const Case& c : cases) {
    // Language 1 is Japanese and 2 is English, matching the expected text picked by language == 1
    // and the flag passed to DescribeStatusBitmap.
    for (int language : {1, 2}) {
      const auto picture = device::ParseSignalLine(c.line, language);
      ASSERT_TRUE(picture);
      EXPECT_EQ(DescribeStatusBitmap(picture->image, language == 1),
                language == 1 ? c.japanese : c.english)
          << c.line;
    }
  }
  EXPECT_EQ(DescribeStatusBitmap(device::NoCardPicture(1).image, true), "カードなし");
  EXPECT_EQ(DescribeStatusBitmap(device::NoCardPicture(2).image, false), "no card");
}

TEST_F(StatusImages, FamiliesHaveTheirOwnTileColour) {
  // The tile's colour just inside the rim, at the same level in each family.
  const QRgb a = StatusBitmap(126).pixel(3, 28);
  const QRgb b = StatusBitmap(134).pixel(3, 28);
  const QRgb none = StatusBitmap(154).pixel(3, 28);
  EXPECT_NE(a, b);
  EXPECT_NE(a, none);
  EXPECT_NE(b, none);
  EXPECT_GT(qBlue(a), qGreen(a));  // purple
  EXPECT_GT(qGreen(b), qRed(b));   // green
  EXPECT_GT(qGreen(b), qBlue(b));
  EXPECT_EQ(qRed(none), qGreen(none));  // grey
  EXPECT_EQ(qGreen(none), qBlue(none));
  for (int id : {128, 129, 130, 131}) EXPECT_EQ(StatusBitmap(id).pixel(3, 28), a) << id;
  for (int id : {135, 136, 137, 138}) EXPECT_EQ(StatusBitmap(id).pixel(3, 28), b) << id;
}

// Bars are white; the bar area (the right-hand half) holds more white with
// each level, in both families, for the bitmap and for each tray size.
TEST_F(StatusImages, BarsGrowWithTheLevel) {
  for (const auto& family : {std::vector<int>{128, 129, 130, 131}, {135, 136, 137, 138}}) {
    // Starting at -1 lets the bare antenna, with zero ink, pass the first greater-than check.
    int last = -1;
    for (int id : family) {
      const int ink = InkIn(StatusBitmap(id), QRect(29, 4, 23, 48));
      EXPECT_GT(ink, last) << id;
      if (id == family.front()) {
        EXPECT_EQ(ink, 0) << "antenna without bars";
      }
      last = ink;
    }
  }
  for (int size : TrayIconSizes()) {
    for (const auto& family : {std::vector<int>{147, 148, 149, 150}, {141, 142, 143, 144}}) {
      int last = -1;
      for (int id : family) {
        const QImage icon = TrayIconImage(id, size);
        // The bar area starts at size*7/16 in integer arithmetic: at 16 pixels it starts at x 7
        // and is 9 wide; at 22 it starts at x 9 and is 13 wide.
        const int ink = InkIn(icon, QRect(size * 7 / 16, 0, size - size * 7 / 16, size));
        EXPECT_GT(ink, last) << id << " at " << size;
        last = ink;
      }
    }
  }
}

TEST_F(StatusImages, WordsAreDrawnInTheirLanguage) {
  // A Japanese face is installed and holds the two characters.
  const QFontMetrics jp(WordsFont(Words::Japanese));
  EXPECT_TRUE(jp.inFontUcs4(U'圏'));
  EXPECT_TRUE(jp.inFontUcs4(U'外'));
  // Each Japanese picture differs from its English twin, and both carry
  // visible words (a fair amount of white on the tile).
  for (const auto& [ja, en] : {std::pair{126, 132}, {134, 133}, {154, 153}}) {
    SCOPED_TRACE(ja);
    const QImage jaImage = StatusBitmap(ja);
    const QImage enImage = StatusBitmap(en);
    EXPECT_NE(jaImage, enImage);
    // More than 60 near-white pixels over the whole tile shows that words were actually drawn.
    EXPECT_GT(InkIn(jaImage, jaImage.rect()), 60);
    EXPECT_GT(InkIn(enImage, enImage.rect()), 60);
    EXPECT_EQ(StatusBitmapArt(ja)->words, Words::Japanese);
    EXPECT_EQ(StatusBitmapArt(en)->words, Words::English);
  }
  // Large tray icons keep the words, so the twins differ there too.
  for (const auto& [ja, en] : {std::pair{146, 139}, {140, 145}, {151, 152}}) {
    EXPECT_NE(TrayIconImage(ja, 48), TrayIconImage(en, 48)) << ja;
  }
}

TEST_F(StatusImages, IconsComeAtTraySizesAndProgramIconsAtDesktopSizes) {
  for (const SignalArt& art : TrayIconTable()) {
    SCOPED_TRACE(art.id);
    const QIcon icon = TrayIcon(art.id);
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    // Transparent corners, opaque middle.
    const QImage small = TrayIconImage(art.id, 16);
    // At 16 pixels, (0, 0) is a corner and (8, 8) is the centre.
    EXPECT_EQ(qAlpha(small.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(small.pixel(8, 8)), 255);
  }
  EXPECT_EQ(TrayIconTable().size(), 14u);
  // 153 has a bitmap but no tray icon, just as 126 has no program icon further down.
  EXPECT_TRUE(TrayIcon(153).isNull());
  for (int id : {kUtilityIconId, kUpdateIconId}) {
    const QList<QSize> sizes = ProgramIcon(id).availableSizes();
    for (int size : {16, 32, 48, 256}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << id;
  }
  EXPECT_NE(ProgramIconImage(kUtilityIconId, 48), ProgramIconImage(kUpdateIconId, 48));
  EXPECT_TRUE(ProgramIcon(126).isNull());
}

// ---- contact sheet -----------------------------------------------------------

void Label(QPainter& p, QPoint at, const QString& text, QColor colour = Qt::black) {
  p.setPen(colour);
  p.drawText(at, text);
}

QString Describe(const SignalArt& art) {
  // For example, id 7 in family B at level 2 with Japanese words gives "7 B L2 ja"; level 0 and no
  // words leave those parts out.
  const char* family = art.family == Family::A ? "A" : art.family == Family::B ? "B" : "none";
  QString words = art.words == Words::Japanese ? " ja" : art.words == Words::English ? " en" : "";
  return QStringLiteral("%1 %2%3%4")
      .arg(art.id)
      .arg(family)
      .arg(art.level > 0 ? QStringLiteral(" L%1").arg(art.level) : QString())
      .arg(words);
}

// Every bitmap and icon on one sheet, for a person to look at:
// ${build}/screenshots/status_images.png.
TEST_F(StatusImages, ContactSheet) {
  // Seven columns of 176 pixels plus a 20-pixel margin make the sheet 1252 wide.
  const int cell = 176;
  const int columns = 7;
  QImage sheet(columns * cell + 20, 1080, QImage::Format_RGB32);
  sheet.fill(QColor(0xf2, 0xf2, 0xf2));
  QPainter p(&sheet);
  QFont labelFont("DejaVu Sans");
  labelFont.setPixelSize(12);
  p.setFont(labelFont);

  int y = 20;
  Label(p, {10, y}, "Status images: 2x and 1x");
  y += 10;
  const auto& bitmaps = StatusBitmapTable();
  for (std::size_t i = 0; i < bitmaps.size(); ++i) {
    const int x = 10 + static_cast<int>(i % columns) * cell;
    // Bitmap rows are 145 apart, which holds the 112-pixel doubled copy and the label at 130.
    const int top = y + static_cast<int>(i / columns) * 145;
    const QImage image = StatusBitmap(bitmaps[i].id);
    p.drawImage(QPoint(x, top),
                image.scaled(112, 112, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    // The 1x copy sits to the right of the 2x one, with both bottoms at top + 112.
    p.drawImage(QPoint(x + 116, top + 56), image);
    Label(p, {x, top + 130}, Describe(bitmaps[i]));
  }
  // Two rows are reserved, enough for 14 entries at seven per row.
  y += 2 * 145 + 10;

  Label(p, {10, y},
        "Tray icons at 16, 22, 24, 32, 48 on a dark and a light panel; 16 and 24 at 4x");
  y += 10;
  const auto& icons = TrayIconTable();
  for (std::size_t i = 0; i < icons.size(); ++i) {
    const int x = 10 + static_cast<int>(i % columns) * cell;
    const int top = y + static_cast<int>(i / columns) * 250;
    // The first strip of icons lands on this dark 60-pixel panel; the second strip, 60 pixels
    // lower, lands on the sheet's light grey.
    p.fillRect(x, top, cell - 10, 60, QColor(0x30, 0x30, 0x30));
    int ix = x + 4;
    for (int size : TrayIconSizes()) {
      p.drawImage(QPoint(ix, top + 4), TrayIconImage(icons[i].id, size));
      p.drawImage(QPoint(ix, top + 60 + 4), TrayIconImage(icons[i].id, size));
      ix += size + 2;
    }
    p.drawImage(QPoint(x, top + 120),
                TrayIconImage(icons[i].id, 16)
                    .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    p.drawImage(QPoint(x + 68, top + 120),
                TrayIconImage(icons[i].id, 24)
                    .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    Label(p, {x, top + 200}, Describe(icons[i]));
  }
  y += 2 * 250 + 10;

  Label(p, {10, y}, "Program icons 125 (utility) and 128 (update), 16 to 128");
  y += 10;
  int x = 10;
  for (int id : {kUtilityIconId, kUpdateIconId}) {
    for (int size : ProgramIconSizes()) {
      // Sizes above 128 are skipped so that both programs' rows fit across the sheet.
      if (size > 128) continue;
      p.drawImage(QPoint(x, y), ProgramIconImage(id, size));
      x += size + 8;
    }
    x += 20;
  }
  // The painter is ended before saving so that all drawing is finished on the image.
  p.end();

  const QString dir = QStringLiteral(VIREO_SCREENSHOT_DIR);
  // mkpath also succeeds when the directory already exists, so runs can be repeated.
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString path = dir + "/status_images.png";
  EXPECT_TRUE(sheet.save(path)) << path.toStdString();
}

}  // namespace
}  // namespace vireo::resources
