// The two "선택" buttons: choosers, the name-column list and its errors.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QRadioButton>
#include <QtTest>

#include "app/gui/preview_panel.hpp"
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
    RunEnvironment env = make_run_environment(tmp.path());
    App app{env, dialogs};
    Window() { QTRY_COMPARE(log_lines(app).size(), startup_log_lines(env)); }
    // The log lines after the start-up lines.
    QStringList new_lines() const { return log_lines(app).mid(startup_log_lines(env)); }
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
    void folderWhoseFirstFileHasNoTable();
    void unreadableFileKeepsThePreviousList();
    void unlistableFolderShowsTheBox();
    void pickFollowsWhatTheFilesSay();
    void typedPathCountsAsAChoice();
    void modeAndSubfoldersReadTheFirstFileAgain();
    void choosersOpenWhereThePathIs_data();
    void choosersOpenWhereThePathIs();
    void platformChoosersOpenInTheGivenFolder();
    void wrongFolderIsToldAlikeEverywhereAndEmptiesTheList();
};

void PickersTest::folderOffersFirstShapefilesColumns() {
    Window w;
    fs::create_directories(w.tmp / "in/sub");
    write_shapefile(w.tmp / "in/b.shp", polygon_layer({{"OTHER"}}));
    write_shapefile(w.tmp / "in/a.shp", polygon_layer({{"NAME"}, {"CODE", FieldKind::Integer, 8}}));
    write_shapefile(w.tmp / "in/sub/0.shp", polygon_layer({{"DEEP"}}));
    w.dialogs->folders = {qpath(w.tmp / "in"), qpath(w.tmp / "in")};

    QTest::mouseClick(part<QPushButton>(w.app, "folder_btn"), Qt::LeftButton);
    QCOMPARE(w.dialogs->calls.at(0).title, QString("SHP 폴더 선택"));
    QCOMPARE(settings(w.app).folder, path_text(w.tmp / "in"));
    QCOMPARE(w.app.form()->column_names(), QStringList({"NAME", "CODE"}));
    // Each column shows its first value; the setting is the bare name.
    QCOMPARE(combo_items(part<QComboBox>(w.app, "field_combo")),
             QStringList({"NAME (1)", "CODE (1)"}));
    QCOMPARE(part<QComboBox>(w.app, "field_combo")->currentText(), QString("NAME (1)"));
    QCOMPARE(settings(w.app).name_field, "NAME");
    // Under 자동 the encoding taken is said, here the default for ASCII text.
    QTRY_COMPARE(w.new_lines(),
                 QStringList({"[AUTO] DBF 인코딩: cp949 (기본값)",
                              "[INFO] (샘플) DBF 컬럼: NAME, CODE", "[AUTO] name 컬럼: NAME"}));

    // With subfolders, in/a.shp still sorts before in/sub/0.shp.
    w.app.form()->edit([](RawRunInput& v) {
        v.include_subfolders = true;
        v.name_field = "CODE";
    });
    w.app.pick_folder();
    QCOMPARE(settings(w.app).name_field, "NAME");
    QVERIFY(w.dialogs->boxes().empty());
}

void PickersTest::folderWithoutShapefiles() {
    Window w;
    write_shapefile(w.tmp / "a.shp", polygon_layer({{"NAME"}}));
    fs::create_directories(w.tmp / "empty");
    w.dialogs->open_files = {qpath(w.tmp / "a.shp")};
    w.dialogs->folders = {qpath(w.tmp / "empty")};
    w.app.pick_shp();
    QCOMPARE(w.app.form()->column_names(), QStringList{"NAME"});

    w.app.pick_folder();
    QVERIFY(w.app.form()->column_names().isEmpty());
    QCOMPARE(part<QComboBox>(w.app, "field_combo")->count(), 0);
    QCOMPARE(settings(w.app).name_field, "");
    QTRY_COMPARE(w.new_lines(),
                 QStringList({"[AUTO] DBF 인코딩: cp949 (기본값)", "[INFO] DBF 컬럼 로드: NAME",
                              "[AUTO] name 컬럼: NAME",
                              "[WARN] 선택한 폴더에 SHP 파일이 없습니다: " + qpath(w.tmp / "empty")}));
    QVERIFY(w.dialogs->boxes().empty());
}

void PickersTest::folderChoiceCancelled() {
    Window w;
    w.app.form()->edit([](RawRunInput& v) { v.folder = "kept"; });
    w.dialogs->folders = {QString()};
    w.dialogs->open_files = {QString()};
    w.app.pick_folder();
    w.app.pick_shp();
    QCOMPARE(settings(w.app).folder, "kept");
    QCOMPARE(settings(w.app).shp_path, "");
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
    w.app.form()->edit([&](RawRunInput& v) { v.encoding = encoding.toStdString(); });
    w.dialogs->open_files = {qpath(w.tmp / "k.shp")};
    QTest::mouseClick(part<QRadioButton>(w.app, "single_radio"), Qt::LeftButton);
    QTest::mouseClick(part<QPushButton>(w.app, "file_btn"), Qt::LeftButton);
    QCOMPARE(w.app.form()->column_names(), QStringList({"이름", "CODE"}));
    QCOMPARE(settings(w.app).name_field, "이름");
    QTRY_COMPARE(w.new_lines(),
                 QStringList({"[INFO] DBF 컬럼 로드: 이름, CODE", "[AUTO] name 컬럼: 이름"}));
}

// A chosen file without its .dbf is told as such, in the box and the log;
// it has no names to label with, so the name goes too.
void PickersTest::tableWithoutColumnsKeepsTheName() {
    Window w;
    ShapefileSpecimen bare = polygon_layer({});
    bare.write_dbf = false;
    write_shapefile(w.tmp / "bare.shp", bare);
    w.app.form()->edit([](RawRunInput& v) { v.name_field = "NAME"; });
    w.app.load_fields_from_dbf(qpath(w.tmp / "bare.shp"));
    QVERIFY(w.app.form()->column_names().isEmpty());
    QCOMPARE(part<QComboBox>(w.app, "field_combo")->count(), 0);
    QCOMPARE(settings(w.app).name_field, "");
    const QString problem = ".dbf 파일이 없습니다: " + qpath(w.tmp / "bare.dbf");
    QTRY_COMPARE(w.new_lines(), QStringList{"[WARN] " + problem});
    const auto boxes = w.dialogs->boxes();
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].text, "DBF 컬럼 읽기 실패:\n" + problem);
}

// A folder whose first file has no .dbf: the folder's box and the log name
// that file and what it lacks (not "(없음)"); a typed folder tells only
// the log.
void PickersTest::folderWhoseFirstFileHasNoTable() {
    Window w;
    ShapefileSpecimen bare = polygon_layer({});
    bare.write_dbf = false;
    write_shapefile(w.tmp / "a.shp", bare);
    write_shapefile(w.tmp / "b.shp", polygon_layer({{"NAME"}}));
    const QString problem = ".dbf 파일이 없습니다: " + qpath(w.tmp / "a.dbf");
    w.dialogs->folders = {qpath(w.tmp.path())};
    w.app.pick_folder();
    QVERIFY(w.app.form()->column_names().isEmpty());
    QTRY_COMPARE(w.new_lines(), QStringList{"[WARN] " + problem});
    QCOMPARE(w.dialogs->boxes().size(), size_t(1));
    QCOMPARE(w.dialogs->boxes()[0].text, "폴더에서 DBF 컬럼 읽기 실패:\n" + problem);

    auto* folder = part<QLineEdit>(w.app, "folder_entry");
    folder->setFocus();
    folder->clear();
    QTest::keyClicks(folder, qpath(w.tmp.path()));
    QTest::keyClick(folder, Qt::Key_Return);
    QTRY_COMPARE(w.new_lines(), QStringList({"[WARN] " + problem, "[WARN] " + problem}));
    QCOMPARE(w.dialogs->boxes().size(), size_t(1));
}

void PickersTest::unreadableFileKeepsThePreviousList() {
    Window w;
    write_shapefile(w.tmp / "good.shp", polygon_layer({{"NAME"}, {"CODE"}}));
    spit(w.tmp / "broken.shp", "this is not a shapefile");
    spit(w.tmp / "broken.dbf", "nor is this a table");
    w.dialogs->open_files = {qpath(w.tmp / "good.shp"), qpath(w.tmp / "broken.shp")};
    w.app.pick_shp();
    w.app.form()->edit([](RawRunInput& v) { v.name_field = "CODE"; });

    w.app.pick_shp();
    QCOMPARE(settings(w.app).shp_path, path_text(w.tmp / "broken.shp"));
    QCOMPARE(w.app.form()->column_names(), QStringList({"NAME", "CODE"}));
    QCOMPARE(combo_items(part<QComboBox>(w.app, "field_combo")),
             QStringList({"NAME (1)", "CODE (1)"}));
    QCOMPARE(settings(w.app).name_field, "CODE");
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

void PickersTest::pickFollowsWhatTheFilesSay() {
    Window w;
    // Boxes set to a code and an encoding switch to what the file says.
    w.app.form()->edit([](RawRunInput& v) {
        v.epsg = "5186";
        v.encoding = "cp949";
    });
    // A boundary file as statistics offices publish it: UTM-K .prj, UTF-8
    // .cpg, a code column first.
    ShapefileSpecimen sig;
    sig.records = {{square_cw(953000, 1952000, 100)}};
    sig.fields = {{"SIG_CD"}, {"SIG_ENG_NM"}, {"SIG_KOR_NM"}};
    sig.rows = {{"11110", "Jongno-gu", "종로구"}};
    write_shapefile(w.tmp / "sig.shp", sig);
    spit(
        w.tmp / "sig.prj",
        R"(PROJCS["Korea 2000 / Unified CS",GEOGCS["Korea 2000",DATUM["Geocentric_datum_of_Korea",SPHEROID["GRS 1980",6378137,298.257222101]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",38],PARAMETER["central_meridian",127.5],PARAMETER["scale_factor",0.9996],PARAMETER["false_easting",1000000],PARAMETER["false_northing",2000000],UNIT["metre",1],AXIS["Northing",NORTH],AXIS["Easting",EAST],AUTHORITY["EPSG","5179"]])");
    spit(w.tmp / "sig.cpg", "UTF-8\n");
    w.dialogs->open_files = {qpath(w.tmp / "sig.shp")};
    w.app.pick_shp();
    QCOMPARE(settings(w.app).epsg, "5179");
    QCOMPARE(settings(w.app).encoding, "utf-8");
    QCOMPARE(combo_items(part<QComboBox>(w.app, "field_combo")),
             QStringList({"SIG_CD (11110)", "SIG_ENG_NM (Jongno-gu)", "SIG_KOR_NM (종로구)"}));
    QCOMPARE(settings(w.app).name_field, "SIG_KOR_NM");
    QTRY_COMPARE(w.new_lines(),
                 QStringList({"[AUTO] 좌표계: EPSG:5179 (.prj)", "[AUTO] DBF 인코딩: utf-8 (.cpg)",
                              "[INFO] DBF 컬럼 로드: SIG_CD, SIG_ENG_NM, SIG_KOR_NM",
                              "[AUTO] name 컬럼: SIG_KOR_NM"}));

    // A folder whose first file has a NAD83 .prj (a code the list lacks) and
    // a CP949 language-driver byte but no .cpg; its name column is Korean.
    fs::create_directories(w.tmp / "dir");
    ShapefileSpecimen gu;
    gu.records = {{square_cw(-157.9, 21.3, 0.1)}};
    gu.fields = {{"CODE"}, {to_cp949("구명")}};
    gu.rows = {{"7", to_cp949("강남구")}};
    write_shapefile(w.tmp / "dir/a.shp", gu);
    std::string dbf = slurp(w.tmp / "dir/a.dbf");
    dbf[29] = '\x4E';
    spit(w.tmp / "dir/a.dbf", dbf);
    spit(
        w.tmp / "dir/a.prj",
        R"(GEOGCS["GCS_North_American_1983",DATUM["D_North_American_1983",SPHEROID["GRS_1980",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])");
    w.dialogs->folders = {qpath(w.tmp / "dir")};
    const int listed = part<QComboBox>(w.app, "epsg_combo")->count();
    w.app.pick_folder();
    QCOMPARE(settings(w.app).epsg, "4269");
    QCOMPARE(part<QComboBox>(w.app, "epsg_combo")->count(), listed + 1);
    QCOMPARE(settings(w.app).encoding, "cp949");
    QCOMPARE(settings(w.app).name_field, "구명");
    QTRY_COMPARE(w.new_lines().mid(4),
                 QStringList({"[AUTO] 좌표계: EPSG:4269 (.prj)",
                              "[AUTO] DBF 인코딩: cp949 (DBF 언어 드라이버)",
                              "[INFO] (샘플) DBF 컬럼: CODE, 구명", "[AUTO] name 컬럼: 구명"}));
    QVERIFY(w.dialogs->boxes().empty());
}

// A path typed into 입력 폴더 or 입력 SHP is read as a picked one when its
// editing ends, Enter or leaving the field; boxes left at 자동 stay there.
void PickersTest::typedPathCountsAsAChoice() {
    Window w;
    w.app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.app));
    // The statistics office's districts: its .prj names no EPSG code.
    fs::create_directories(w.tmp / "sgis");
    ShapefileSpecimen sig;
    sig.records = {{square_cw(197000, 451000, 100)}};
    sig.fields = {{"SIG_CD"}, {"SIG_ENG_NM"}, {"SIG_KOR_NM"}};
    sig.rows = {{"11110", "Jongno-gu", "종로구"}};
    write_shapefile(w.tmp / "sgis/sig.shp", sig);
    spit(
        w.tmp / "sgis/sig.prj",
        R"(PROJCS["Bessel_1841_Transverse_Mercator",GEOGCS["GCS_Bessel_1841",DATUM["D_Bessel_1841",SPHEROID["Bessel_1841",6377397.155,299.1528128]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",200000.0],PARAMETER["False_Northing",500000.0],PARAMETER["Central_Meridian",127.0028902777778],PARAMETER["Scale_Factor",1.0],PARAMETER["Latitude_Of_Origin",38.0],UNIT["Meter",1.0]])");
    spit(w.tmp / "sgis/sig.cpg", "UTF-8");

    QLineEdit* folder = part<QLineEdit>(w.app, "folder_entry");
    folder->setFocus();
    QTest::keyClicks(folder, qpath(w.tmp / "sgis"));
    QTest::keyClick(folder, Qt::Key_Return);
    QCOMPARE(settings(w.app).epsg, "auto");
    QCOMPARE(settings(w.app).encoding, "auto");
    QCOMPARE(settings(w.app).name_field, "SIG_KOR_NM");
    QTRY_COMPARE(
        w.new_lines(),
        QStringList({"[AUTO] 좌표계: EPSG:5174 (.prj 매개변수)", "[AUTO] DBF 인코딩: utf-8 (.cpg)",
                     "[INFO] (샘플) DBF 컬럼: SIG_CD, SIG_ENG_NM, SIG_KOR_NM",
                     "[AUTO] name 컬럼: SIG_KOR_NM"}));

    // A file typed into 입력 SHP, confirmed by leaving the field; a box set
    // to a code follows the file. A UTM-K file without a .prj.
    ShapefileSpecimen road;
    road.records = {{square_cw(953000, 1952000, 100)}};
    road.fields = {{"EMD_CD"}, {"EMD_ENG_NM"}, {"EMD_KOR_NM"}};
    road.rows = {{"11110101", "Cheongun-dong", "청운동"}};
    write_shapefile(w.tmp / "emd.shp", road);
    w.app.form()->edit([](RawRunInput& v) {
        v.epsg = "5186";
        v.batch_mode = false;
    });
    const int before = log_lines(w.app).size();
    QLineEdit* file = part<QLineEdit>(w.app, "file_entry");
    file->setFocus();
    QTest::keyClicks(file, qpath(w.tmp / "emd.shp"));
    part<QLineEdit>(w.app, "margin_entry")->setFocus();
    QTRY_COMPARE(log_lines(w.app).mid(before),
                 QStringList({"[AUTO] 좌표계: EPSG:5179 (.prj 없음, 좌표 범위)",
                              "[AUTO] DBF 인코딩: utf-8 (내용)",
                              "[INFO] DBF 컬럼 로드: EMD_CD, EMD_ENG_NM, EMD_KOR_NM",
                              "[AUTO] name 컬럼: EMD_KOR_NM"}));
    QCOMPARE(settings(w.app).epsg, "5179");
    // A path that names no usable shapefile is told in the log, in Korean,
    // without a box: no such file, not a .shp, its .dbf missing.
    const int after = log_lines(w.app).size();
    file->setFocus();
    QTest::keyClicks(file, "x");
    QTest::keyClick(file, Qt::Key_Return);
    write_shapefile(w.tmp / "bare.shp", [] {
        ShapefileSpecimen bare;
        bare.records = {{square_cw(0, 0, 1)}};
        bare.write_dbf = false;
        return bare;
    }());
    for (const fs::path& typed : {w.tmp / "emd.dbf", w.tmp / "bare.shp"}) {
        file->clear();
        QTest::keyClicks(file, qpath(typed));
        QTest::keyClick(file, Qt::Key_Return);
    }
    QTRY_COMPARE(log_lines(w.app).mid(after),
                 QStringList({"[WARN] SHP 파일이 없습니다: " + qpath(w.tmp / "emd.shp") + "x",
                              "[WARN] SHP 파일이 아닙니다: " + qpath(w.tmp / "emd.dbf"),
                              "[WARN] .dbf 파일이 없습니다: " + qpath(w.tmp / "bare.dbf")}));
    // None of them has names to label with: the list of emd.shp is gone.
    QVERIFY(w.app.form()->column_names().isEmpty());
    QCOMPARE(settings(w.app).name_field, "");
    QVERIFY(w.dialogs->boxes().empty());
}

// A folder path that holds no usable shapefile empties the name list, so a
// run never labels with a column of another file, and is told in one text
// naming it: in the log, in the preview and by 실행.
void PickersTest::wrongFolderIsToldAlikeEverywhereAndEmptiesTheList() {
    Window w;
    w.app.show();
    fs::create_directories(w.tmp / "in");
    fs::create_directories(w.tmp / "empty");
    write_shapefile(w.tmp / "in/a.shp", polygon_layer({{"NAME"}}));
    const PreviewPanel* preview = part<PreviewPanel>(w.app, "preview_panel");
    struct Case {
        fs::path typed;
        QString text;
    };
    const std::vector<Case> cases = {
        {w.tmp / "missing", "입력 폴더를 선택하세요. 폴더가 없습니다: " + qpath(w.tmp / "missing")},
        {w.tmp / "in" / "a.shp",
         "입력 폴더를 선택하세요. 폴더가 아니라 파일입니다: " + qpath(w.tmp / "in" / "a.shp")},
        {w.tmp / "empty", "선택한 폴더에 SHP 파일이 없습니다: " + qpath(w.tmp / "empty")},
    };
    QLineEdit* folder = part<QLineEdit>(w.app, "folder_entry");
    for (const Case& c : cases) {
        w.dialogs->folders = {qpath(w.tmp / "in")};
        w.app.pick_folder();
        QCOMPARE(w.app.form()->column_names(), QStringList{"NAME"});
        QTRY_COMPARE(log_lines(w.app).last(), QString("[AUTO] name 컬럼: NAME"));
        const int before = log_lines(w.app).size();
        folder->setFocus();
        folder->clear();
        QTest::keyClicks(folder, qpath(c.typed));
        QTest::keyClick(folder, Qt::Key_Return);
        QVERIFY(w.app.form()->column_names().isEmpty());
        QCOMPARE(part<QComboBox>(w.app, "field_combo")->count(), 0);
        QCOMPARE(settings(w.app).name_field, "");
        QTRY_COMPARE(log_lines(w.app).mid(before), QStringList{"[WARN] " + c.text});
        QTRY_VERIFY(preview->data() && !preview->busy() &&
                    QString::fromStdString(preview->data()->message) == c.text);
        const size_t boxes = w.dialogs->boxes().size();
        w.app.run();
        QTRY_COMPARE(w.dialogs->boxes().size(), boxes + 1);
        QCOMPARE(w.dialogs->boxes().back().text, c.text);
    }
    // 파일 1개 with nothing in its field: no file's names either.
    w.dialogs->folders = {qpath(w.tmp / "in")};
    w.app.pick_folder();
    QCOMPARE(w.app.form()->column_names(), QStringList{"NAME"});
    QTest::mouseClick(part<QRadioButton>(w.app, "single_radio"), Qt::LeftButton);
    QVERIFY(w.app.form()->column_names().isEmpty());
    QCOMPARE(settings(w.app).name_field, "");
}

// Ticking 하위폴더 after a typed folder, or switching 처리 모드, reads the
// first file a run would take again, as a new choice does; the name list's
// first values then follow the DBF box, in the encoding a run would take.
void PickersTest::modeAndSubfoldersReadTheFirstFileAgain() {
    Window w;
    fs::create_directories(w.tmp / "in/sub");
    ShapefileSpecimen sig;
    sig.records = {{square_cw(197000, 451000, 100)}};
    sig.fields = {{"SIG_CD"}, {"SIG_KOR_NM"}};
    sig.rows = {{"11110", to_cp949("종로구")}};
    write_shapefile(w.tmp / "in/sub/sig.shp", sig);
    ShapefileSpecimen other = polygon_layer({{"OTHER"}});
    write_shapefile(w.tmp / "one.shp", other);

    QLineEdit* folder = part<QLineEdit>(w.app, "folder_entry");
    folder->setText(qpath(w.tmp / "in"));
    emit folder->editingFinished();
    QVERIFY(w.app.form()->column_names().isEmpty());
    part<QCheckBox>(w.app, "subfolders_check")->click();
    QCOMPARE(w.app.form()->column_names(), QStringList({"SIG_CD", "SIG_KOR_NM"}));
    QCOMPARE(settings(w.app).name_field, "SIG_KOR_NM");
    QTRY_COMPARE(w.new_lines().value(0),
                 "[WARN] 선택한 폴더에 SHP 파일이 없습니다: " + qpath(w.tmp / "in"));
    QTRY_COMPARE(w.new_lines().mid(w.new_lines().size() - 3),
                 QStringList({"[AUTO] DBF 인코딩: cp949 (내용)",
                              "[INFO] (샘플) DBF 컬럼: SIG_CD, SIG_KOR_NM",
                              "[AUTO] name 컬럼: SIG_KOR_NM"}));

    auto* names = part<QComboBox>(w.app, "field_combo");
    auto* encodings = part<QComboBox>(w.app, "dbf_combo");
    QCOMPARE(names->itemText(1), QString("SIG_KOR_NM (종로구)"));
    encodings->setCurrentIndex(encodings->findData("utf-8"));
    QVERIFY2(!names->itemText(1).contains("종로구"), qPrintable(names->itemText(1)));
    QCOMPARE(settings(w.app).name_field, "SIG_KOR_NM");
    encodings->setCurrentIndex(encodings->findData("cp949"));
    QCOMPARE(names->itemText(1), QString("SIG_KOR_NM (종로구)"));

    // The other mode's entry is read when the mode switches to it.
    w.app.form()->edit([&](RawRunInput& v) { v.shp_path = path_text(w.tmp / "one.shp"); });
    QTest::mouseClick(part<QRadioButton>(w.app, "single_radio"), Qt::LeftButton);
    QCOMPARE(w.app.form()->column_names(), QStringList({"OTHER"}));
    QTest::mouseClick(part<QRadioButton>(w.app, "batch_radio"), Qt::LeftButton);
    QCOMPARE(w.app.form()->column_names(), QStringList({"SIG_CD", "SIG_KOR_NM"}));
    QVERIFY(w.dialogs->boxes().empty());
}

// 선택 opens where the user is: the folder of the path in the field, or its
// nearest parent that exists; an empty field takes the other field's; the
// OSM folder chooser opens at the current mode's path. Nothing to go by
// leaves it to the platform.
void PickersTest::choosersOpenWhereThePathIs_data() {
    // Paths relative to the test's folder; "" for an empty field, and for a
    // chooser left to the platform.
    QTest::addColumn<QString>("folder_field");
    QTest::addColumn<QString>("file_field");
    QTest::addColumn<bool>("padded");  // the fields typed with blanks around
    QTest::addColumn<QString>("folder_start");
    QTest::addColumn<QString>("file_start");
    QTest::newRow("both fields") << "in" << "in/sub/a.shp" << false << "in" << "in/sub";
    QTest::newRow("gone below an existing folder")
        << "in/없는 폴더/더 아래" << "in/sub/없는.shp" << true << "in" << "in/sub";
    QTest::newRow("file field empty") << "in/sub" << "" << false << "in/sub" << "in/sub";
    QTest::newRow("folder field empty") << "" << "in/sub/a.shp" << false << "in/sub" << "in/sub";
    QTest::newRow("nothing") << "" << "" << false << "" << "";
}

void PickersTest::choosersOpenWhereThePathIs() {
    QFETCH(QString, folder_field);
    QFETCH(QString, file_field);
    QFETCH(bool, padded);
    QFETCH(QString, folder_start);
    QFETCH(QString, file_start);
    Window w;
    fs::create_directories(w.tmp / "in/sub");
    write_shapefile(w.tmp / "in/sub/a.shp", polygon_layer({{"NAME"}}));
    const auto full = [&](const QString& rel) {
        return rel.isEmpty() ? QString() : qpath(w.tmp / rel.toStdString());
    };
    const auto typed = [&](const QString& rel) {
        return padded ? "  " + full(rel) + "\u3000" : full(rel);
    };
    w.app.form()->edit([&](RawRunInput& v) {
        v.folder = typed(folder_field).toStdString();
        v.shp_path = typed(file_field).toStdString();
    });
    w.app.pick_folder();
    w.app.pick_shp();
    w.app.form()->edit([](RawRunInput& v) { v.batch_mode = true; });
    w.app.menu_merge_osm_only();
    w.app.form()->edit([](RawRunInput& v) { v.batch_mode = false; });
    w.app.menu_merge_osm_only();
    QCOMPARE(w.dialogs->calls.size(), size_t(4));
    QCOMPARE(w.dialogs->calls[0].start_dir, full(folder_start));
    QCOMPARE(w.dialogs->calls[1].start_dir, full(file_start));
    QCOMPARE(w.dialogs->calls[2].start_dir, full(folder_start));
    QCOMPARE(w.dialogs->calls[3].start_dir, full(file_start));
}

// The platform's own choosers (Qt's, as on a system without native ones)
// open in the folder given.
void PickersTest::platformChoosersOpenInTheGivenFolder() {
    TempDir tmp;
    fs::create_directories(tmp / "지도 작업/data");
    const QString start = qpath(tmp / "지도 작업/data");
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    QStringList seen;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            seen << QDir::toNativeSeparators(dialog->directory().absolutePath());
            dialog->reject();
        }
    });
    look.start(20);
    QtDialogs dialogs;
    QCOMPARE(dialogs.choose_folder(nullptr, "SHP 폴더 선택", start), QString());
    QCOMPARE(dialogs.choose_open_file(nullptr, "SHP 파일 선택", "Shapefile (*.shp)", start),
             QString());
    const QString shown = QDir::toNativeSeparators(start);
    QCOMPARE(seen, QStringList({shown, shown}));
}

QTEST_MAIN(PickersTest)
#include "pickers_test.moc"
