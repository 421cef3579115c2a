#include "icons.h"

#include <QFile>
#include <QHash>
#include <QString>

// The pictures live in a static library, whose resource initialiser the
// linker would drop unless something calls it.
static void registerIconResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)done;
}

namespace qm {

namespace {

QString iconPath(int id) { return QStringLiteral(":/icons/%1.svg").arg(id); }

} // namespace

QIcon resourceIcon(int id)
{
    registerIconResources();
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

QIcon programIcon()
{
    registerIconResources();
    return QIcon(QStringLiteral(":/icons/quillmere.svg"));
}

} // namespace qm
