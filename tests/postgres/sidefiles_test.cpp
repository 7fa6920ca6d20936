// What sits beside a database file has a home in a server study: the field
// attributes in a table of the study, as the bytes the attribute file would
// hold, and the linked files in the folder the study names.

#include "db/fieldattributes.h"
#include "db/paths.h"
#include "engine/enginefixture.h"

#include <QUrl>
#include <QUrlQuery>
#include <thread>

using namespace morvane;
using namespace morvane::engine;

namespace {

QStringList attributeTexts(const QList<FieldInfo>& fields) {
    QStringList out;
    for (const FieldInfo& f : fields)
        out << f.name + u'|' + f.description + u'|' + f.dictionary + u'|' + f.fileFlag;
    return out;
}

QString studyOf(const QString& text) {
    return QUrlQuery(QUrl(text)).queryItemValue(QStringLiteral("study"));
}

TEST_F(EngineTest, FieldAttributesAreKeptInTheStudyByteForByte) {
    auto server = create();
    auto native = Workspace().createDatabase(dir.file(QStringLiteral("n.mdb")));
    const QList<FieldDef> defs = {{QStringLiteral("身高"), Double, 8},
                                  {QStringLiteral("片"), Text, 40},
                                  {QStringLiteral("note"), Memo, 0}};
    const QString long130 = QString(65, u'长'); // 130 bytes: readers keep 119 of them
    // The same writes, one after another, on both: the kept bytes are the file's.
    const auto writeAll = [&](Database& db) {
        const QList<FieldInfo> first = {
            {defs[0].name, Double, 8, QStringLiteral("身高(cm)"), {}, {}},
            {defs[1].name, Text, 40, QStringLiteral("超声"), QStringLiteral("文件"), {}},
            {defs[2].name, Memo, 0, long130, {}, QStringLiteral("词典")}};
        EXPECT_TRUE(writeFieldAttributes(db, QStringLiteral("病例"), first).unwritten.isEmpty());
        EXPECT_TRUE(writeFieldAttribute(db, QStringLiteral("病例"),
                                        {defs[0].name, Double, 8, QStringLiteral("体重"), {}, {}}));
        // A key no reader could find again is left out, and named.
        EXPECT_EQ(
            writeFieldAttributes(db, QStringLiteral("其他"),
                                 {{QStringLiteral("a=b"), Text, 5, {}, {}, {}},
                                  {QStringLiteral("x"), Text, 5, QStringLiteral("叉"), {}, {}}})
                .unwritten,
            QStringList{QStringLiteral("a=b")});
    };
    writeAll(*native);
    writeAll(*server);
    const QByteArray file = dir.read(QStringLiteral("n.ini"));
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(attributeBytes(*server), file);

    // Another program reads them as this one wrote them, through the same rules.
    auto other = Workspace().openDatabase(location());
    const QList<FieldInfo> read = fieldsWithAttributes(*other, QStringLiteral("病例"), defs);
    EXPECT_EQ(attributeTexts(read),
              attributeTexts(fieldsWithAttributes(*native, QStringLiteral("病例"), defs)));
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read[0].description, QStringLiteral("体重"));
    EXPECT_EQ(read[1].fileFlag, QStringLiteral("文件"));
    EXPECT_TRUE(read[2].dictionary.isEmpty()); // cut off with the description's end
}

TEST_F(EngineTest, ProgramsWritingAttributesAtOnceLoseNone) {
    create()->close();
    const QString study = location();
    std::vector<std::thread> programs;
    for (int p = 0; p < 4; ++p)
        programs.emplace_back([&, p] {
            auto db = Workspace().openDatabase(study);
            for (int i = 0; i < 10; ++i)
                writeFieldAttribute(*db, QStringLiteral("t%1").arg(p),
                                    {QStringLiteral("f%1").arg(i),
                                     Text,
                                     5,
                                     QStringLiteral("说明%1").arg(i),
                                     {},
                                     {}});
        });
    for (auto& program : programs)
        program.join();
    auto db = Workspace().openDatabase(study);
    for (int p = 0; p < 4; ++p) {
        QList<FieldDef> defs;
        for (int i = 0; i < 10; ++i)
            defs << FieldDef{QStringLiteral("f%1").arg(i), Text, 5};
        const QList<FieldInfo> read = fieldsWithAttributes(*db, QStringLiteral("t%1").arg(p), defs);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(read[i].description, QStringLiteral("说明%1").arg(i)) << p << ' ' << i;
    }
}

TEST_F(EngineTest, LinkedFilesLiveInTheFolderTheStudyNames) {
    create()->close();
    const QString study = studyOf(location());
    const QString table = QStringLiteral("病例");
    // Beside the study file it was opened from.
    const QString file =
        dir.write(QStringLiteral("s.mvstudy"), "morvane-study 1\n" + location().toUtf8() + '\n');
    EXPECT_EQ(linkedFileFolder(Workspace().openDatabase(file)->sidePath(), table).valueOr({}),
              dir.path() + u'/' + study + u'_' + table);
    // In the folder the text names (a relative one from the study file's).
    QDir(dir.path()).mkdir(QStringLiteral("shared"));
    QUrl named(location());
    QUrlQuery query(named);
    query.addQueryItem(QStringLiteral("files"), dir.file(QStringLiteral("shared")));
    named.setQuery(query);
    EXPECT_EQ(
        linkedFileFolder(Workspace().openDatabase(named.toString())->sidePath(), table).valueOr({}),
        dir.file(QStringLiteral("shared/")) + study + u'_' + table);
    // With the same refusals as beside a file.
    const Result<QString> crafted = linkedFileFolder(
        Workspace().openDatabase(named.toString())->sidePath(), QStringLiteral("a/../b"));
    EXPECT_FALSE(crafted);
    EXPECT_FALSE(crafted.error().isEmpty());
    // Naming none, nothing is made anywhere: every linked-file command refuses.
    const Result<QString> none =
        linkedFileFolder(Workspace().openDatabase(location())->sidePath(), table);
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().contains(QStringLiteral("files="))) << none.error().toStdString();
}

} // namespace
