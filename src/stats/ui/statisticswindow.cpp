/*
 * Shows the statistics of one record browser column in a dialog that pairs a check box with a
 * result label for each figure. computeFor does the work: it turns the boxes into a choice, has
 * the column's figures computed, writes them into the labels and remembers the browser. The
 * compute button goes the other way round and asks that remembered browser to compute its
 * statistics again. Changing a box therefore has no effect on the labels until the next
 * computation.
 */
#include "stats/ui/statisticswindow.h"

#include "records/ui/recordbrowserwindow.h"
#include "ui/placement.h"
#include "ui/waitcursor.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace morvane {

StatisticsWindow::StatisticsWindow(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("ParamFrm"));
    setWindowTitle(QStringLiteral("参数统计"));
    // Closing deletes the object, so it has to be created with new, and a pointer kept elsewhere
    // must notice its end.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* figures = new QGridLayout;
    const stats::FigureChoice design = stats::defaultFigureChoice();
    for (int f = 0; f < stats::FigureCount; ++f) {
        boxes_[f] = new QCheckBox(stats::figureCaption(f));
        // Object names count from 1 and figures from 0: Minimum (0) is Check1, Sum (8) is Check9.
        boxes_[f]->setObjectName(QStringLiteral("Check%1").arg(f + 1));
        boxes_[f]->setChecked(design[std::size_t(f)]);
        labels_[f] = new QLabel;
        labels_[f]->setObjectName(QStringLiteral("Label%1").arg(f + 1));
        labels_[f]->setMinimumWidth(160);
        labels_[f]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        figures->addWidget(boxes_[f], f, 0);
        figures->addWidget(labels_[f], f, 1);
    }
    // The values left out are counted below the figures, always shown.
    auto* missingCaption = new QLabel(stats::MissingCaption);
    missingCaption->setObjectName(QStringLiteral("MissingCaption"));
    missing_ = new QLabel;
    missing_->setObjectName(QStringLiteral("MissingCount"));
    missing_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The figures fill rows 0 to 8, so row FigureCount is the first free one.
    figures->addWidget(missingCaption, stats::FigureCount, 0);
    figures->addWidget(missing_, stats::FigureCount, 1);
    auto* compute = new QPushButton(QStringLiteral("计算[T]"));
    compute->setObjectName(QStringLiteral("Command1"));
    auto* close = new QPushButton(QStringLiteral("关闭[&C]"));
    close->setObjectName(QStringLiteral("Command2"));
    auto* all = new QVBoxLayout(this);
    all->addLayout(figures);
    all->addLayout(buttonRow(compute, close));
    // The dialog follows the size its layout wants, so it grows with a long figure and the user
    // cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    connect(compute, &QPushButton::clicked, this, &StatisticsWindow::computeAgain);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

stats::FigureChoice StatisticsWindow::choice() const {
    stats::FigureChoice c{};
    for (int f = 0; f < stats::FigureCount; ++f)
        c[std::size_t(f)] = boxes_[f]->isChecked();
    return c;
}

void StatisticsWindow::computeFor(RecordBrowserWindow& browser) {
    std::optional<stats::ColumnStatistics> figures;
    {
        // The inner block ends the wait cursor before the window is shown or the method returns
        // early.
        WaitCursor wait;
        const TableView& view = browser.browser();
        figures = stats::columnStatistics(view, view.pressedCol, choice());
    }
    // Without a result the title, the labels and the remembered browser stay as they were, and a
    // hidden window stays hidden.
    if (!figures)
        return;
    setWindowTitle(figures->caption);
    // Figures not chosen arrive as empty texts, so this also clears what an earlier computation
    // left.
    for (int f = 0; f < stats::FigureCount; ++f)
        labels_[f]->setText(figures->texts[std::size_t(f)]);
    missing_->setText(QString::number(qulonglong(figures->missing)));
    browser_ = &browser;
    // Has to be read before show(), after which the window counts as visible; later computations
    // leave it where the user moved it.
    const bool first = !isVisible();
    show();
    if (first && parentWidget()) {
        // Centred on its owner when it first shows.
        const QRect owner = parentWidget()->frameGeometry();
        // With the owner's centre at (500, 400) and an own centre of (100, 150), the window moves
        // to (400, 250).
        move(owner.center() - rect().center());
    }
    raise();
}

// browser_ is a QPointer and turns null by itself when the browser is destroyed.
void StatisticsWindow::computeAgain() {
    // The browser that was shown may have closed since: there is nothing to
    // compute then.
    if (browser_)
        browser_->computeStatistics();
}

} // namespace morvane
