#pragma once

#include "grid/grid.h"

#include <QStringList>

namespace morvane::test {

// The texts of a grid column from firstRow down; from 1, the rows below a
// header row.
inline QStringList columnTexts(const Grid& g, int col, int firstRow = 1) {
    QStringList texts;
    for (int r = firstRow; r < g.rows(); ++r)
        texts << g.textMatrix(r, col);
    return texts;
}

} // namespace morvane::test
