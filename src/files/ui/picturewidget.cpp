#include "files/ui/picturewidget.h"

#include "files/viewer.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

namespace morvane {

PictureWidget::PictureWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("xrayImage1"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

int PictureWidget::loadPicture(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return 0;
    image_ = std::move(image);
    scaled_ = QPixmap();
    return 1;
}

void PictureWidget::prepareZoom() {
    if (image_.isNull()) {
        scaled_ = QPixmap();
        return;
    }
    const QSize size(std::max(1, qRound(image_.width() * zoom_)),
                     std::max(1, qRound(image_.height() * zoom_)));
    scaled_ =
        QPixmap::fromImage(image_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void PictureWidget::showPicture() {
    if (scaled_.isNull() && !image_.isNull())
        prepareZoom();
    update();
}

void PictureWidget::applyZoom(float factor) {
    zoom_ = factor;
    prepareZoom();
    showPicture();
}

void PictureWidget::zoomIn() {
    applyZoom(float(zoomedIn(zoom_)));
}

void PictureWidget::zoomOut() {
    applyZoom(float(zoomedOut(zoom_)));
}

void PictureWidget::originalSize() {
    if (zoom_ != 1)
        applyZoom(1);
}

void PictureWidget::fit() {
    if (const auto z = fitZoom(width(), height(), pictureWidth(), pictureHeight()))
        applyZoom(float(*z));
}

void PictureWidget::paintEvent(QPaintEvent*) {
    if (scaled_.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, scaled_);
}

void PictureWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton)
        emit contextMenuWanted(event->globalPosition().toPoint());
    QWidget::mousePressEvent(event);
}

} // namespace morvane
