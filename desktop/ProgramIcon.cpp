/*
 * Paints the job picture with QPainter at any size and builds the program icon from it, preferring
 * a themed icon when the desktop has one.
 */
#include "desktop/ProgramIcon.h"

#include <QPainter>
#include <QPolygonF>

namespace desktop {

QPixmap JobPicture(int size) {
    QPixmap image(size, size);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24-pixel grid.
    p.scale(size / 24.0, size / 24.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(47, 111, 183));
    p.drawRoundedRect(QRectF(2, 6, 20, 15), 2, 2);
    p.drawRoundedRect(QRectF(2, 4, 9, 5), 1.5, 1.5);
    p.setBrush(QColor(233, 241, 251));
    p.drawRoundedRect(QRectF(4, 9, 16, 10), 1.5, 1.5);
    p.setPen(QPen(QColor(31, 138, 76), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The tick is a polyline drawn over the light inner panel.
    p.drawPolyline(QPolygonF({QPointF(8, 14), QPointF(11, 17), QPointF(17, 11)}));
    // end() finishes painting before the pixmap is returned.
    p.end();
    return image;
}

QIcon ProgramIcon() {
    QIcon drawn;
    // Five sizes let QIcon pick a sharp pixmap instead of scaling one. The theme icon replaces all
    // of them when it is installed.
    for (int size : {16, 24, 32, 48, 64}) drawn.addPixmap(JobPicture(size));
    return QIcon::fromTheme("vellora", drawn);
}

}  // namespace desktop
