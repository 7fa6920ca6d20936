#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPixmap>

namespace morvane {

// The viewer's picture area: loads a picture file and shows it scaled by a
// zoom factor (1 = the picture's own size) on white, from the top-left corner.
// A picture larger than the area is panned with the scroll bars, the wheel or
// by dragging it with the left button.
class PictureWidget : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PictureWidget(QWidget* parent = nullptr);

    // Loads a picture file; returns 1 when it could be read, 0 otherwise (the
    // picture shown stays). Was LoadPicture.
    int loadPicture(const QString& path);
    // Was ZoomFactor.
    float zoomFactor() const { return zoom_; }
    void setZoomFactor(float factor) { zoom_ = factor; }
    // The loaded picture's own size in pixels; 0 without one.
    // Was PictureWidth, PictureHeight.
    int pictureWidth() const { return image_.width(); }
    int pictureHeight() const { return image_.height(); }
    // Scales the picture for the zoom factor; then showPicture draws it.
    // Was PrepareZoom, ShowPicture.
    void prepareZoom();
    void showPicture();

    // The zoom commands: each sets the factor and shows the picture again.
    void zoomIn();
    void zoomOut();
    void originalSize();
    // Fits the picture into the area (the smaller of the two ratios); nothing
    // without a picture.
    void fit();

    // The part of the scaled picture in sight: its top-left corner.
    QPoint panOffset() const;

signals:
    // The right button went down on the picture area (global position).
    void contextMenuWanted(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyZoom(float factor);
    void updateScrollBars();

    QImage image_;
    QPixmap scaled_;
    float zoom_ = 1;
    bool dragging_ = false;
    QPoint dragFrom_;
};

} // namespace morvane
