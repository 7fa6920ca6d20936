#pragma once

#include "common/filedialog.h"

class QWidget;

namespace morvane {

// CommonDialog1 of the main window: the shared dialog settings shown through
// Qt's own file dialog. The patterns match names ignoring letter case, and the
// dialog adds no extension to a typed name.
class QtFileDialog final : public FileDialog {
public:
    explicit QtFileDialog(QWidget* owner) : owner_(owner) {}

protected:
    QString choose(Mode mode) override;

private:
    QWidget* owner_;
};

} // namespace morvane
