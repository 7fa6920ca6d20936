/*
 * Draws one picture in a scrollable area, scaled by a zoom factor and moved by dragging. image_
 * holds the picture as loaded and scaled_ the pixmap that is painted, which prepareZoom() always
 * makes from image_, so repeated zooming does not add up losses. The scroll bar values are the
 * only record of the position: dragging changes them and painting reads them. After loadPicture()
 * a caller must call showPicture() or change the zoom to see the new picture.
 */
#include "files/ui/picturewidget.h"

#include "files/viewer.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace morvane {

PictureWidget::PictureWidget(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("xrayImage1"));
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(p);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

int PictureWidget::loadPicture(const QString& path) {
    QImageReader reader(path);
    // Turns the picture as its stored orientation says, so width and height are those after
    // turning.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    // A file that can't be read leaves the previous picture and its scaled copy in place.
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
    // At least one pixel each way, as a tiny picture could round to nothing: 3 pixels at 0.1 give
    // 0.3, rounded to 0 and raised to 1.
    const QSize size(std::max(1, qRound(image_.width() * zoom_)),
                     std::max(1, qRound(image_.height() * zoom_)));
    scaled_ =
        QPixmap::fromImage(image_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void PictureWidget::showPicture() {
    if (scaled_.isNull() && !image_.isNull())
        prepareZoom();
    updateScrollBars();
    viewport()->update();
}

void PictureWidget::updateScrollBars() {
    const QSize picture = scaled_.isNull() ? QSize() : scaled_.size();
    const QSize area = viewport()->size();
    // The range is what does not fit: a picture 1000 wide in an area of 600 scrolls from 0 to 400.
    // One that fits gets 0 to 0, which hides the bar.
    horizontalScrollBar()->setRange(0, std::max(0, picture.width() - area.width()));
    verticalScrollBar()->setRange(0, std::max(0, picture.height() - area.height()));
    horizontalScrollBar()->setPageStep(area.width());
    verticalScrollBar()->setPageStep(area.height());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

QPoint PictureWidget::panOffset() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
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
    // The whole area: the scroll bars go once the picture fits.
    const QSize area = size();
    // Without a factor from fitZoom the present zoom stays.
    if (const auto z = fitZoom(area.width(), area.height(), pictureWidth(), pictureHeight()))
        applyZoom(float(*z));
}

void PictureWidget::paintEvent(QPaintEvent*) {
    if (scaled_.isNull())
        return;
    QPainter painter(viewport());
    // Scrolled to 50, 20, the picture is drawn from -50, -20.
    painter.drawPixmap(-panOffset(), scaled_);
}

// Also comes when a scroll bar appears or goes, since that changes the viewport's size and so the
// ranges.
void PictureWidget::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void PictureWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        emit contextMenuWanted(event->globalPosition().toPoint());
    } else if (event->button() == Qt::LeftButton) {
        // Taken here, so the moves that follow come here too.
        dragging_ = true;
        dragFrom_ = event->position().toPoint();
        viewport()->setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void PictureWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    // The picture follows the pointer.
    const QPoint at = event->position().toPoint();
    const QPoint moved = at - dragFrom_;
    dragFrom_ = at;
    // Subtracted, so dragging 10 pixels to the left raises the value by 10. The bar keeps the
    // value in its range, and its change repaints the viewport.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - moved.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - moved.y());
    event->accept();
}

void PictureWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        viewport()->unsetCursor();
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

} // namespace morvane
