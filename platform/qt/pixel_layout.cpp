/*
 * Places each row's control, taken from the host or the outer host, at coordinates resolved
 * against the given client size.
 */
#include "platform/qt/pixel_layout.h"

#include <QComboBox>

namespace vireo::ui {

void ApplyLayout(std::span<const Placement> rows, int width, int height, const ControlHost& host,
                 const ControlHost* outer) {
  for (const Placement& row : rows) {
    // An outer row with no outer host resolves no control and is skipped below.
    const ControlHost* owner = row.outer ? outer : &host;
    QWidget* control = owner ? owner->Control(row.id) : nullptr;
    if (!control) continue;
    int h = row.height.At(width, height);
    if (qobject_cast<QComboBox*>(control)) h = control->sizeHint().height();
    control->setGeometry(row.x.At(width, height), row.y.At(width, height),
                         row.width.At(width, height), h);
  }
}

}  // namespace vireo::ui
