// vireo-icons DIR: writes the program icons as PNG files into an icon theme
// tree, DIR/hicolor/NxN/apps/vireo-utility.png (icon 125) and
// vireo-update.png (icon 128), for the desktop entry to find them.
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "resources/status_images.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vireo-icons DIR\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString root = QString::fromLocal8Bit(argv[1]) + "/hicolor";
  const struct {
    int id;
    const char* name;
  } icons[] = {{vireo::resources::kUtilityIconId, "vireo-utility"},
               {vireo::resources::kUpdateIconId, "vireo-update"}};
  for (const auto& icon : icons) {
    for (int size : vireo::resources::ProgramIconSizes()) {
      const QString dir = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
      const QString file = QStringLiteral("%1/%2.png").arg(dir, icon.name);
      if (!QDir().mkpath(dir) || !vireo::resources::ProgramIconImage(icon.id, size).save(file)) {
        std::fprintf(stderr, "vireo-icons: cannot write %s\n", qPrintable(file));
        return 1;
      }
    }
  }
  return 0;
}
