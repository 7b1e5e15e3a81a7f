// The two "선택" buttons: choosers, the name-column list and its errors.
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

#include "gui_test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

ShapefileSpecimen polygon_layer(std::vector<Field> fields) {
    ShapefileSpecimen s;
    s.fields = std::move(fields);
    s.records = {{square_cw(200000, 550000, 100)}};
    s.rows = {std::vector<std::string>(s.fields.size(), "1")};
    return s;
}

QStringList combo_items(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

struct Window {
    TempDir tmp;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    App app{make_run_environment(tmp.path()), dialogs};
    Window() { QTRY_COMPARE(log_lines(app).size(), 7); }
    // The log lines after the start-up lines.
    QStringList new_lines() const { return log_lines(app).mid(7); }
};

}  // namespace

class PickersTest : public QObject {
    Q_OBJECT

private slots:
    void folderOffersFirstShapefilesColumns();
    void folderWithoutShapefiles();
    void folderChoiceCancelled();
    void fileColumnsInChosenEncoding_data();
    void fileColumnsInChosenEncoding();
    void tableWithoutColumnsKeepsTheName();
    void unreadableFileKeepsThePreviousList();
    void unlistableFolderShowsTheBox();
};

void PickersTest::folderOffersFirstShapefilesColumns() {
    Window w;
    fs::create_directories(w.tmp / "in/sub");
    write_shapefile(w.tmp / "in/b.shp", polygon_layer({{"OTHER"}}));
    write_shapefile(w.tmp / "in/a.shp", polygon_layer({{"NAME"}, {"CODE", FieldKind::Integer, 8}}));
    write_shapefile(w.tmp / "in/sub/0.shp", polygon_layer({{"DEEP"}}));
    w.dialogs->folders = {qpath(w.tmp / "in"), qpath(w.tmp / "in")};

    QTest::mouseClick(w.app.folder_btn, Qt::LeftButton);
    QCOMPARE(w.dialogs->calls.at(0).title, QString("SHP 폴더 선택"));
    QCOMPARE(w.app.folder_path_var.get(), qpath(w.tmp / "in"));
    QCOMPARE(w.app.fields, QStringList({"NAME", "CODE"}));
    QCOMPARE(combo_items(w.app.field_combo), QStringList({"NAME", "CODE"}));
    QCOMPARE(w.app.name_field_var.get(), QString("NAME"));
    QTRY_COMPARE(w.new_lines(), QStringList{"[INFO] (샘플) DBF 컬럼: NAME, CODE"});

    // With subfolders, in/a.shp still sorts before in/sub/0.shp.
    w.app.include_subfolders_var.set(true);
    w.app.name_field_var.set("CODE");
    w.app.pick_folder();
    QCOMPARE(w.app.name_field_var.get(), QString("NAME"));
    QVERIFY(w.dialogs->boxes().empty());
}

void PickersTest::folderWithoutShapefiles() {
    Window w;
    write_shapefile(w.tmp / "a.shp", polygon_layer({{"NAME"}}));
    fs::create_directories(w.tmp / "empty");
    w.dialogs->open_files = {qpath(w.tmp / "a.shp")};
    w.dialogs->folders = {qpath(w.tmp / "empty")};
    w.app.pick_shp();
    QCOMPARE(w.app.fields, QStringList{"NAME"});

    w.app.pick_folder();
    QVERIFY(w.app.fields.isEmpty());
    QCOMPARE(w.app.field_combo->count(), 0);
    QCOMPARE(w.app.name_field_var.get(), QString());
    QTRY_COMPARE(w.new_lines(),
                 QStringList({"[INFO] DBF 컬럼 로드: NAME", "[WARN] 폴더에 SHP가 없습니다."}));
    QVERIFY(w.dialogs->boxes().empty());
}

void PickersTest::folderChoiceCancelled() {
    Window w;
    w.app.folder_path_var.set("kept");
    w.dialogs->folders = {QString()};
    w.dialogs->open_files = {QString()};
    w.app.pick_folder();
    w.app.pick_shp();
    QCOMPARE(w.app.folder_path_var.get(), QString("kept"));
    QCOMPARE(w.app.shp_path_var.get(), QString());
    QCOMPARE(w.dialogs->calls.size(), size_t(2));
    QCOMPARE(w.dialogs->calls[1].title, QString("SHP 파일 선택"));
    QCOMPARE(w.dialogs->calls[1].text, QString("Shapefile (*.shp)"));
    QTest::qWait(150);
    QVERIFY(w.new_lines().isEmpty());
}

void PickersTest::fileColumnsInChosenEncoding_data() {
    QTest::addColumn<QString>("encoding");  // as typed in the window
    QTest::addColumn<bool>("cp949_bytes");
    QTest::newRow("cp949") << "cp949" << true;
    QTest::newRow("empty means cp949") << " \u3000" << true;
    QTest::newRow("utf-8") << "utf-8" << false;
}

void PickersTest::fileColumnsInChosenEncoding() {
    QFETCH(QString, encoding);
    QFETCH(bool, cp949_bytes);
    Window w;
    const std::string name = "이름";  // 4 bytes in CP949, 6 in UTF-8
    write_shapefile(w.tmp / "k.shp",
                    polygon_layer({{cp949_bytes ? to_cp949(name) : name}, {"CODE"}}));
    w.app.dbf_encoding_var.set(encoding);
    w.dialogs->open_files = {qpath(w.tmp / "k.shp")};
    QTest::mouseClick(w.app.single_radio, Qt::LeftButton);
    QTest::mouseClick(w.app.file_btn, Qt::LeftButton);
    QCOMPARE(w.app.fields, QStringList({"이름", "CODE"}));
    QCOMPARE(w.app.name_field_var.get(), QString("이름"));
    QTRY_COMPARE(w.new_lines(), QStringList{"[INFO] DBF 컬럼 로드: 이름, CODE"});
}

void PickersTest::tableWithoutColumnsKeepsTheName() {
    Window w;
    ShapefileSpecimen bare = polygon_layer({});
    bare.write_dbf = false;
    write_shapefile(w.tmp / "bare.shp", bare);
    w.app.name_field_var.set("NAME");
    w.app.load_fields_from_dbf(qpath(w.tmp / "bare.shp"));
    QVERIFY(w.app.fields.isEmpty());
    QCOMPARE(w.app.field_combo->count(), 0);
    QCOMPARE(w.app.name_field_var.get(), QString("NAME"));
    QTRY_COMPARE(w.new_lines(), QStringList{"[INFO] DBF 컬럼 로드: (없음)"});
}

void PickersTest::unreadableFileKeepsThePreviousList() {
    Window w;
    write_shapefile(w.tmp / "good.shp", polygon_layer({{"NAME"}, {"CODE"}}));
    spit(w.tmp / "broken.shp", "this is not a shapefile");
    w.dialogs->open_files = {qpath(w.tmp / "good.shp"), qpath(w.tmp / "broken.shp")};
    w.app.pick_shp();
    w.app.name_field_var.set("CODE");

    w.app.pick_shp();
    QCOMPARE(w.app.shp_path_var.get(), qpath(w.tmp / "broken.shp"));
    QCOMPARE(w.app.fields, QStringList({"NAME", "CODE"}));
    QCOMPARE(combo_items(w.app.field_combo), QStringList({"NAME", "CODE"}));
    QCOMPARE(w.app.name_field_var.get(), QString("CODE"));
    const auto boxes = w.dialogs->boxes();
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].kind, QString("error"));
    QCOMPARE(boxes[0].title, QString("오류"));
    QVERIFY2(boxes[0].text.startsWith("DBF 컬럼 읽기 실패:\n") &&
                 boxes[0].text.size() > QString("DBF 컬럼 읽기 실패:\n").size(),
             qPrintable(boxes[0].text));
}

void PickersTest::unlistableFolderShowsTheBox() {
    Window w;
    // Without subfolders a folder that cannot be listed is an error.
    w.dialogs->folders = {qpath(w.tmp / "missing")};
    w.app.pick_folder();
    const auto boxes = w.dialogs->boxes();
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].title, QString("오류"));
    QVERIFY2(boxes[0].text.startsWith("폴더에서 DBF 컬럼 읽기 실패:\n"), qPrintable(boxes[0].text));
}

QTEST_MAIN(PickersTest)
#include "pickers_test.moc"
