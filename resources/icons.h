// The program's pictures by resource identifier: toolbar bitmaps (large
// 40x40 and small 20x20), tree entry icons, error-log button bitmaps.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace qm {

// The picture with identifier `id`; a null icon when there is none.
QIcon resourceIcon(int id);
// The same drawn at size x size pixels; a null pixmap when there is none.
QPixmap resourcePixmap(int id, int size);
// The program's own icon (windows, desktop entry).
QIcon programIcon();

} // namespace qm
