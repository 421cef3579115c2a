#include "icons.h"

#include <QFile>
#include <QHash>
#include <QString>

namespace qm {

namespace {

QString iconPath(int id) { return QStringLiteral(":/icons/%1.svg").arg(id); }

} // namespace

QIcon resourceIcon(int id)
{
    static QHash<int, QIcon> cache; // window thread only
    auto found = cache.constFind(id);
    if (found != cache.constEnd())
        return *found;
    const QString path = iconPath(id);
    QIcon icon = QFile::exists(path) ? QIcon(path) : QIcon();
    cache.insert(id, icon);
    return icon;
}

QPixmap resourcePixmap(int id, int size)
{
    const QIcon icon = resourceIcon(id);
    if (icon.isNull())
        return {};
    return icon.pixmap(size, size);
}

} // namespace qm
