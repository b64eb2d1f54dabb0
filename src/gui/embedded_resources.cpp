/*
 * Copies the files built into the program to a temporary folder and points the resource folder
 * there. Each file is compared first and written only if it differs, and the switch to the new
 * folder comes after the last file has succeeded.
 */
#include "gui/embedded_resources.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "core/settings/build_settings.h"
#include "core/settings/resource_paths.h"
#include "platform/text.h"

namespace tamrivo::gui {
namespace {

const QString embedded_root = QStringLiteral(":/tamrivo/data");

bool has_same_bytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // A missing file fails to open and so counts as different; the size check spares reading a file
  // that cannot match.
  return file.open(QIODevice::ReadOnly) && file.size() == bytes.size() && file.readAll() == bytes;
}

// Written beside the target and renamed over it, so that a reader never sees half a file.
bool unpack_file(const QString& embedded, const QString& target) {
  QFile source(embedded);
  if (!source.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = source.readAll();
  if (has_same_bytes(target, bytes)) return true;
  QSaveFile out(target);
  // A short write skips commit, which leaves the old target in place.
  return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

}  // namespace

void unpack_embedded_resources() {
  if (!QDir(embedded_root).exists()) return;
  const QString folder =
      QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
          .filePath("tamrivo-" + QString::fromStdString(settings::build_settings().version));
  QDirIterator files(embedded_root, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString embedded = files.next();
    // The root has no trailing slash, so ":/tamrivo/data/images/a.png" leaves "/images/a.png" to
    // append.
    const QString target = folder + embedded.mid(embedded_root.size());
    // Stopping here leaves the files already unpacked on disk but unused.
    if (!QDir().mkpath(QFileInfo(target).path()) || !unpack_file(embedded, target)) return;
  }
  settings::set_resource_folder(platform::path_from_utf8(folder.toStdString()));
}

}  // namespace tamrivo::gui
