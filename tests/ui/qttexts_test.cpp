// Qt's own texts speak the program's language: the standard buttons of the
// message boxes and the whole file dialog are Chinese.
#include "app/ui/messageboxprompt.h"
#include "app/ui/qtfiledialog.h"
#include "ui/uifixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

TEST(QtTexts, MessageBoxButtonsAreChinese) {
    QWidget owner;
    MessageBoxPrompt prompt(&owner);
    const struct {
        bool question;
        QStringList buttons;
    } cases[] = {
        {false, {"确定"}},
        {true, {"是(&Y)", "否(&N)"}},
    };
    for (const auto& c : cases) {
        QStringList shown;
        test::whenModal<QMessageBox>([&shown](QMessageBox* box) {
            for (QAbstractButton* b : box->buttons())
                shown << b->text();
            box->buttons().last()->click();
        });
        if (c.question)
            prompt.ask("提示用户", "确实要退出Morvane系统吗？");
        else
            prompt.inform("提示用户", "数据表已经存在。");
        EXPECT_EQ(shown, c.buttons) << c.question;
    }
}

// Every caption, label, tool tip and column heading of the dialog: no English
// word in any of them (a mnemonic such as "(&O)" aside). The dialog is Qt's own,
// never a desktop's native one that would follow the desktop's language.
TEST(QtTexts, FileDialogIsChineseThroughout) {
    QWidget owner;
    const struct {
        bool save;
        QStringList buttons;
    } cases[] = {
        {false, {"打开(&O)", "取消"}},
        {true, {"保存(&S)", "取消"}},
    };
    for (const auto& c : cases) {
        QtFileDialog fd(&owner);
        fd.filter = "Microsoft Access(*.mdb)|*.mdb|All Files(*.*)|*.*";
        fd.dialogTitle = "打开数据库文件";
        QStringList buttons;
        QStringList english;
        test::whenModal<QFileDialog>([&](QFileDialog* d) {
            EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
            auto* box = d->findChild<QDialogButtonBox*>();
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            QStringList texts;
            for (QWidget* w : d->findChildren<QWidget*>()) {
                if (!w->isVisibleTo(d))
                    continue;
                texts << w->toolTip();
                if (auto* label = qobject_cast<QLabel*>(w))
                    texts << label->text();
                if (auto* button = qobject_cast<QAbstractButton*>(w))
                    texts << button->text();
                if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model())
                    for (int s = 0; s < view->model()->columnCount(); ++s)
                        texts << view->model()->headerData(s, Qt::Horizontal).toString();
            }
            static const QRegularExpression mnemonic("\\(&[A-Z]\\)");
            static const QRegularExpression latin("[A-Za-z]{2,}");
            for (QString t : texts)
                if (t.remove(mnemonic).contains(latin))
                    english << t;
            d->reject();
        });
        if (c.save)
            fd.showSave();
        else
            fd.showOpen();
        EXPECT_EQ(buttons, c.buttons) << c.save;
        EXPECT_TRUE(english.isEmpty()) << english.join(" | ").toStdString();
    }
}

} // namespace
