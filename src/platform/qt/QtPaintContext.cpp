/*
 * Carries out the paint operations on a painter that is already open on a window's client widget,
 * taking the fretboard picture and the program icon from the shared QtResources and the fill
 * colour fixed at construction. Each operation that changes pen, brush, font, clip or render hints
 * saves the painter first and restores it at the end, so one call never leaks its settings into
 * the next. The bitmap and icon calls know one identifier each and silently draw nothing for any
 * other, or when that picture failed to load.
 */
#include "platform/qt/QtPaintContext.h"

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QString>

#include "resources/ResourceIds.h"

namespace sonnavet {

QtPaintContext::QtPaintContext(QPainter& p, const QtResources& r, const QColor& faceColour)
    : painter(p), resources(r), face(faceColour)
{
}

void QtPaintContext::DrawBitmap(int bitmapId, int x, int y, int width, int height, int srcX, int srcY)
{
    // The source rectangle picks the part of the picture to copy, and it is drawn unscaled with
    // its top left at x, y.
    if (bitmapId != IDB_FRETBOARD || resources.fretboard.isNull() || width <= 0 || height <= 0) return;
    painter.drawImage(QPoint(x, y), resources.fretboard, QRect(srcX, srcY, width, height));
}

void QtPaintContext::DrawDisc(int cx, int cy, int diameter, Color color)
{
    if (diameter <= 0) return;
    // A filled ellipse: a zero-length line with a wide round pen draws nothing in Qt.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(color.r, color.g, color.b));
    const double radius = diameter / 2.0;
    // The half-pixel offset puts the centre in the middle of pixel cx, cy rather than on its
    // corner: diameter 20 gives radius 10, a disc spanning cx - 9.5 to cx + 10.5.
    painter.drawEllipse(QPointF(cx + 0.5, cy + 0.5), radius, radius);
    painter.restore();
}

void QtPaintContext::DrawRing(int cx, int cy, int diameter, int width, Color color)
{
    if (diameter <= 0 || width <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(color.r, color.g, color.b), width));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the path: keep the outer edge at the diameter.
    const double radius = (diameter - width) / 2.0;
    // Diameter 20 with width 4 gives radius 8; the stroke covers 6 to 10 from the centre, so the
    // ring's outer edge lies on the diameter.
    painter.drawEllipse(QPointF(cx + 0.5, cy + 0.5), radius, radius);
    painter.restore();
}

void QtPaintContext::FillRect(const Rect& rect)
{
    // The colour is always the face colour given to the constructor, so this call only ever blanks
    // an area to the dialog background.
    painter.fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), face);
}

void QtPaintContext::DrawWrappedText(const std::string& text, const Rect& rect, const std::string& faceName,
                                     int pointSize)
{
    if (rect.Width() <= 0 || rect.Height() <= 0) return;
    QFont font;
    // Fontconfig maps Arial to its metric twin Liberation Sans; name it too in
    // case the alias is missing.
    font.setFamilies({QString::fromStdString(faceName), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans")});
    // Sized in pixels, not points, so the screen's resolution setting cannot change it: 32 points
    // become (32 * 96 + 36) / 72 = 43 pixels.
    font.setPixelSize(PointsToPixels(pointSize));
    const QRect box(rect.left, rect.top, rect.Width(), rect.Height());
    painter.save();
    // Intersecting keeps any clip already set and confines long or wrapped text to the box;
    // restore drops it again.
    painter.setClipRect(box, Qt::IntersectClip);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(text));
    painter.restore();
}

void QtPaintContext::DrawIcon(int x, int y, int iconId)
{
    // The pixmap is drawn at its own size, the one QtWindowSystem scaled it to.
    if (iconId != IDR_MAINFRAME || resources.icon.isNull()) return;
    painter.drawPixmap(x, y, resources.icon);
}

}  // namespace sonnavet
