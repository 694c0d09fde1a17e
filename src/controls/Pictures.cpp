#include "controls/Pictures.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

// The resources live in a static library; make sure they are linked in and
// registered before the first picture is drawn.
static void EnsureResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(kestrel);
        return true;
    }();
    (void)registered;
}

namespace kestrel {

namespace {

QString ResourcePath(Picture picture) {
    switch (picture) {
    case Picture::ProgramIcon:
        return QStringLiteral(":/kestrel/kestrel.svg");
    case Picture::DiscoveryTitle:
        return QStringLiteral(":/kestrel/section_discovery.svg");
    case Picture::MonitorTitle:
        return QStringLiteral(":/kestrel/section_monitor.svg");
    case Picture::SettingTitle:
        return QStringLiteral(":/kestrel/section_setting.svg");
    case Picture::DownArrow:
        return QStringLiteral(":/kestrel/down_arrow.svg");
    case Picture::GreenLamp:
        return QStringLiteral(":/kestrel/lamp_green.svg");
    case Picture::RedLamp:
        return QStringLiteral(":/kestrel/lamp_red.svg");
    case Picture::NewTrap:
        return QStringLiteral(":/kestrel/status_new_trap.svg");
    case Picture::NotAlive:
        return QStringLiteral(":/kestrel/status_not_alive.svg");
    }
    return {};
}

QPixmap Render(QSvgRenderer& renderer, QSize size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return pixmap;
}

} // namespace

QPixmap RenderPicture(Picture picture, QSize size) {
    // Parsing the SVG costs more than drawing it: each picture at each size
    // is drawn once (the lamp goes back and forth all day).
    const QString key = QStringLiteral("kestrel-picture-%1-%2x%3")
                            .arg(static_cast<int>(picture))
                            .arg(size.width())
                            .arg(size.height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    EnsureResources();
    QSvgRenderer renderer(ResourcePath(picture));
    pixmap = Render(renderer, size);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon ProgramIcon() {
    EnsureResources();
    // One parse for every size.
    QSvgRenderer renderer(ResourcePath(Picture::ProgramIcon));
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64})
        icon.addPixmap(Render(renderer, QSize(side, side)));
    return icon;
}

} // namespace kestrel
