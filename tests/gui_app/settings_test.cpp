/*
 * Checks how application settings are stored in an INI file and read back, above all what happens
 * to values that are missing, malformed or out of range. The fixture points the store at a file in
 * a temporary folder, and its tests fill that file through save_app_settings, through QSettings or
 * as raw text before loading. The remaining tests call the conversion functions directly with
 * QVariant values and need no file. The settings path is shared state that outlives a single test,
 * so it is set before each fixture test and replaced afterwards.
 */
#include "app/settings.hpp"

#include "core/text/number_text.hpp"

#include <QFile>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "qt_printers.hpp"

#include <cmath>
#include <limits>

namespace pravix::settings {
namespace {

class SettingsStore : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so no test runs against a store
    // outside the temporary folder.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ini_ = dir_.filePath(QStringLiteral("pravix.ini"));
        set_settings_file(ini_);
    }
    // Drops the path before dir_ deletes its folder, as the setting lives on after the fixture and
    // would otherwise name a removed file.
    void TearDown() override { set_settings_file(QString()); }

    // The QSettings object is destroyed on return, which writes the change out, so a following
    // load finds it in the file.
    void put(const QString& key, const QVariant& value) {
        QSettings s(ini_, QSettings::IniFormat);
        s.setValue(key, value);
    }
    // Writes the raw INI text, as another program or an older version could.
    void put_raw(const QByteArray& text) {
        // A fresh file each time: the store caches files by name and time.
        ini_ = dir_.filePath(QStringLiteral("raw") + QString::fromStdString(num::repr(std::int64_t{++raw_})) +
                             QStringLiteral(".ini"));
        // The store has to be pointed at the new name too, or load would go on reading the
        // previous file.
        set_settings_file(ini_);
        QFile f(ini_);
        // A fatal assertion leaves just this helper; the calling test carries on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // QSettings treats keys under [General] as keys without a group. Raw text must also use
        // the file's escaping: "DPI Scale" is spelled "DPI%20Scale" here, while put takes the
        // plain name.
        f.write("[General]\n" + text + "\n");
    }
    AppSettings load() { return load_app_settings(QStringLiteral("/home/u"), 10, 10, 14); }

    QTemporaryDir dir_;
    QString ini_;
    // Incremented before use, so the first raw file is raw1.ini.
    int raw_ = 0;
};

// Nothing is written first. The folder and the font size of 14 come from the arguments in load,
// while values such as the font ratios are built into the loader.
TEST_F(SettingsStore, EmptyStoreGivesEveryFallback) {
    const AppSettings a = load();
    EXPECT_FALSE(a.window_geometry.isValid());
    EXPECT_FALSE(a.splitter_sizes.has_value());
    EXPECT_FALSE(a.splitter_sizes_2.has_value());
    EXPECT_EQ(a.folder, QStringLiteral("/home/u"));
    EXPECT_EQ(a.font_size, 14);
    EXPECT_EQ(a.font_ratios, (std::vector<double>{1.2, 0.8, 0.75}));
    EXPECT_EQ(a.left_margin, 10.0);
    EXPECT_EQ(a.right_margin, 10.0);
    EXPECT_TRUE(a.recent_files.isEmpty());
    EXPECT_EQ(a.res_font, 10);
    EXPECT_EQ(a.cust_font, 10);
    EXPECT_EQ(a.residual_marker_size, 7);
    EXPECT_EQ(a.marker_scale, 1.0);
    EXPECT_EQ(a.minor_line_weight, 0);
    EXPECT_EQ(a.line_width, 6);
    EXPECT_EQ(a.dpi_scale, 0.1);
    EXPECT_EQ(load_dpi_scale(), 0.1);
    EXPECT_EQ(load_dpi_scale(0.15), 0.15);
}

// The saved values differ from the fallbacks checked above, so a field that was not written or not
// read would show up. The folder and one recent file contain commas, which also separate list
// entries in an INI file and must survive quoting.
TEST_F(SettingsStore, RoundTripKeepsEveryField) {
    AppSettings a;
    a.window_geometry = QRect(30, 50, 900, 650);
    a.splitter_sizes = std::vector<int>{619, 116};
    a.splitter_sizes_2 = std::vector<int>{800, 200};
    a.folder = QStringLiteral("/data/run 1, final");
    a.font_size = 22;
    a.font_ratios = {1.5, 0.9, 0.7};
    a.left_margin = 2.5;
    a.right_margin = 0.25;
    a.recent_files = {QStringLiteral("/a/one.pxp"), QStringLiteral("/b/two, three.csv")};
    a.res_font = 12;
    a.cust_font = 11;
    a.residual_marker_size = 4;
    a.dpi_scale = 0.125;
    a.line_width = 13;
    a.marker_scale = 0.5;
    a.minor_line_weight = -1;
    save_app_settings(a);

    const AppSettings b = load();
    EXPECT_EQ(b.window_geometry.toRect(), QRect(30, 50, 900, 650));
    EXPECT_EQ(b.splitter_sizes, a.splitter_sizes);
    EXPECT_EQ(b.splitter_sizes_2, a.splitter_sizes_2);
    EXPECT_EQ(b.folder, a.folder);
    EXPECT_EQ(b.font_size, 22);
    // The comparison is exact, so the stored form of 0.9 and 0.7 has to restore the same doubles.
    EXPECT_EQ(b.font_ratios, a.font_ratios);
    EXPECT_EQ(b.left_margin, 2.5);
    EXPECT_EQ(b.right_margin, 0.25);
    EXPECT_EQ(b.recent_files, a.recent_files);
    EXPECT_EQ(b.res_font, 12);
    EXPECT_EQ(b.cust_font, 11);
    EXPECT_EQ(b.residual_marker_size, 4);
    EXPECT_EQ(load_dpi_scale(), 0.125);
    EXPECT_EQ(b.line_width, 13);
    EXPECT_EQ(b.marker_scale, 0.5);
    EXPECT_EQ(b.minor_line_weight, -1);
}

// Saving accepts 0.08 to 0.2, both ends included. A value outside is replaced by 0.1 and not moved
// to the nearest end: 0.21 reads back as 0.1, not 0.2.
TEST_F(SettingsStore, DpiScaleIsCorrectedOnlyOnWriting) {
    const struct {
        double saved;
        double read_back;
    } cases[] = {{0.08, 0.08}, {0.2, 0.2}, {0.079, 0.1}, {0.21, 0.1}, {0.25, 0.1}, {-1.0, 0.1}};
    for (const auto& c : cases) {
        AppSettings a;
        a.dpi_scale = c.saved;
        save_app_settings(a);
        EXPECT_EQ(load_dpi_scale(), c.read_back) << c.saved;
    }
    // Writing the key directly bypasses the correction in save_app_settings, and the reader
    // accepts 0.3 as it stands.
    put(QStringLiteral("DPI Scale"), 0.3);
    EXPECT_EQ(load_dpi_scale(), 0.3);
}

// Reading has its own, wider limits: 0.3 passes above, but 5.0 is refused here although it is
// finite and positive. "@Invalid()" is the notation QSettings uses for an invalid QVariant.
TEST_F(SettingsStore, UnusableDpiScaleFallsBack) {
    for (const char* raw : {"0", "-0.1", "nan", "inf", "abc", "5.0", "@Invalid()"}) {
        put_raw(QByteArray("DPI%20Scale=") + raw);
        EXPECT_EQ(load_dpi_scale(0.1), 0.1) << raw;
    }
}

TEST_F(SettingsStore, ScalarChecksFallBackKeyByKey) {
    struct Case {
        const char* raw;  // INI line
        // The member defaults are the loader's fallbacks, so a row that gives just the INI line
        // expects the value to be refused.
        int residual = 7, line_width = 6, minor = 0;
        double marker = 1.0;
    };
    // Rows sit in pairs around the limits: a residual marker size of 1 is refused and 2 taken, a
    // line width of 13 taken and 14 refused. The value -1 is valid for MinorLineWeight but not for
    // LineWidth.
    const Case cases[] = {
        {"ResidualMarkerSize=1"},
        {"ResidualMarkerSize=2", 2},
        {"ResidualMarkerSize=50", 50},
        {"ResidualMarkerSize=big"},
        {"ResidualMarkerSize=7.0"},  // a text with a point is no integer
        {"LineWidth=13", 7, 13},
        {"LineWidth=14"},
        {"LineWidth=-1"},
        {"MinorLineWeight=2"},
        {"MinorLineWeight=-1", 7, 6, -1},
        {"MarkerScale=0"},
        {"MarkerScale=-0.5"},
        {"MarkerScale=0.5", 7, 6, 0, 0.5},
        {"MarkerScale=inf"},
        {"MarkerScale=nan"},
    };
    for (const Case& c : cases) {
        // The font size of 20 differs from the fallback of 14, which proves that one bad key does
        // not discard its neighbours.
        put_raw(QByteArray(c.raw) + "\nFont%20Size=20");
        const AppSettings a = load();
        EXPECT_EQ(a.residual_marker_size, c.residual) << c.raw;
        EXPECT_EQ(a.line_width, c.line_width) << c.raw;
        EXPECT_EQ(a.minor_line_weight, c.minor) << c.raw;
        EXPECT_EQ(a.marker_scale, c.marker) << c.raw;
        EXPECT_EQ(a.font_size, 20) << c.raw;  // the other keys are read as usual
    }
}

TEST_F(SettingsStore, MarginsAndFolderFallBack) {
    // "Folder=" stores a key with empty text, which must count as missing rather than as a folder.
    put_raw("LeftMargin=inf\nRightMargin=2.5\nFolder=");
    const AppSettings a = load();
    EXPECT_EQ(a.left_margin, 10.0);
    EXPECT_EQ(a.right_margin, 2.5);
    EXPECT_EQ(a.folder, QStringLiteral("/home/u"));
}

TEST_F(SettingsStore, PaneFontsOutsideTheirRangeFallBack) {
    put_raw("ResFont=0\nCustFont=12");
    const AppSettings a = load();
    EXPECT_EQ(a.res_font, 10);
    EXPECT_EQ(a.cust_font, 12);
}

// The reader takes a real list or a text literal, with or without brackets. One unusable element
// rejects the whole list, so "619" beside "a" gives nullopt and not a shorter list.
TEST(SettingsReaders, IntListAcceptsTheStoredForms) {
    using L = std::optional<std::vector<int>>;
    const struct {
        const char* name;
        QVariant stored;
        // Numbers are cut toward zero, so 116.9 becomes 116. The value 99999999999 does not fit a
        // 32-bit int, whose maximum is 2147483647, and is rejected rather than wrapped.
        L expected;
    } cases[] = {
        {"list of texts", QStringList{QStringLiteral("619"), QStringLiteral("116")},
         std::vector<int>{619, 116}},
        {"list of numbers", QVariantList{619, 116.9}, std::vector<int>{619, 116}},
        {"bare text", QStringLiteral("619, 116"), std::vector<int>{619, 116}},
        {"bracketed text", QStringLiteral("[619, 116]"), std::vector<int>{619, 116}},
        {"tuple text", QStringLiteral("(619,116)"), std::vector<int>{619, 116}},
        {"number and letter", QStringList{QStringLiteral("619"), QStringLiteral("a")}, std::nullopt},
        {"one number", QStringLiteral("619"), std::nullopt},
        {"empty text", QStringLiteral(""), std::nullopt},
        {"absent", QVariant(), std::nullopt},
        {"broken literal", QStringLiteral("[619, 116"), std::nullopt},
        {"nested list", QStringLiteral("[[1], 2]"), std::nullopt},
        {"too large", QStringLiteral("[99999999999, 1]"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_int_list(c.stored), c.expected) << c.name;
    }
}

// Where the integer reader returns nullopt, this one returns the caller's default as a whole. It
// does not compare lengths: two entries are returned even though the default has three.
TEST(SettingsReaders, FloatListAcceptsTheStoredForms) {
    const std::vector<double> def{1.2, 0.8, 0.75};
    const struct {
        const char* name;
        QVariant stored;
        std::vector<double> expected;
    } cases[] = {
        {"list of texts",
         QStringList{QStringLiteral("1.5"), QStringLiteral("0.5"), QStringLiteral("0.25")},
         {1.5, 0.5, 0.25}},
        {"tuple text", QStringLiteral("(1.5, 0.5, 0.25)"), {1.5, 0.5, 0.25}},
        {"letters", QStringLiteral("abc"), def},
        {"one number", QStringLiteral("2.0"), def},
        {"two entries", QStringLiteral("1.0, 2.0"), {1.0, 2.0}},
        {"a non-finite entry", QStringList{QStringLiteral("inf"), QStringLiteral("1"), QStringLiteral("1")},
         def},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_float_list(c.stored, def), c.expected) << c.name;
    }
}

TEST_F(SettingsStore, FontRatiosOfAnotherLengthFallBack) {
    // _float_list would accept two entries, so the demand for three ratios is made by the loader.
    // The second put overwrites the same key with a tuple text of the right length.
    put(QStringLiteral("Font Ratios"), QVariantList{1.0, 2.0});
    EXPECT_EQ(load().font_ratios, (std::vector<double>{1.2, 0.8, 0.75}));
    put(QStringLiteral("Font Ratios"), QStringLiteral("(1.0, 2.0, 3.0)"));
    EXPECT_EQ(load().font_ratios, (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST(SettingsReaders, RecentFilesForms) {
    EXPECT_EQ(_recent_files(QStringLiteral("/a.pxp")), QStringList{QStringLiteral("/a.pxp")});
    // Null entries are dropped without disturbing the order of the others.
    EXPECT_EQ(_recent_files(QStringList{QStringLiteral("/a"), QString(), QStringLiteral("/b")}),
              (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
    EXPECT_EQ(_recent_files(QVariant(5)), QStringList{});
    EXPECT_EQ(_recent_files(QVariant()), QStringList{});
    QStringList many;
    // Of 150 entries, f0 to f149, the last 100 remain. The cut is made at the front because the
    // list runs from oldest to newest.
    for (int i = 0; i < 150; ++i) {
        many << QStringLiteral("/f") + QString::fromStdString(num::repr(std::int64_t{i}));
    }
    const QStringList read = _recent_files(many);
    ASSERT_EQ(read.size(), kMaxStoredRecentFiles);
    EXPECT_EQ(read.back(), QStringLiteral("/f149"));  // the newest are kept
    EXPECT_EQ(read.front(), QStringLiteral("/f50"));
}

// Loading does not cut the list to the ten entries that add_recent_file builds up from an empty
// list.
TEST_F(SettingsStore, TwelveStoredRecentFilesAreReadWhole) {
    QVariantList list;
    for (int i = 0; i < 12; ++i) {
        list << QVariant(QStringLiteral("/p") + QString::fromStdString(num::repr(std::int64_t{i})) +
                         QStringLiteral(".pxp"));
    }
    put(QStringLiteral("RecentFiles"), list);
    EXPECT_EQ(load().recent_files.size(), 12);
}

TEST(SettingsReaders, IntegerConversion) {
    EXPECT_EQ(to_int(QVariant(QStringLiteral(" 42 "))), 42);
    // A numeric value is truncated toward zero, giving -3 and not -4, whereas a text must be an
    // integer as written, so "4.0" is refused on the next line.
    EXPECT_EQ(to_int(QVariant(-3.9)), -3);
    EXPECT_EQ(to_int(QVariant(QStringLiteral("4.0"))), std::nullopt);
    EXPECT_EQ(to_int(QVariant(std::numeric_limits<double>::infinity())), std::nullopt);
    EXPECT_EQ(to_int(QVariant(QStringList{})), std::nullopt);
    EXPECT_EQ(to_float(QVariant(QStringLiteral("2.5"))), 2.5);
    EXPECT_EQ(to_float(QVariant(QStringLiteral("nan"))), std::nullopt);
}

TEST(SettingsReaders, LiteralParser) {
    EXPECT_EQ(parse_literal(QStringLiteral("'a, b'"))->toString(), QStringLiteral("a, b"));
    EXPECT_EQ(parse_literal(QStringLiteral("[]"))->toList().size(), 0);
    // Parentheses around a single value merely group it, so the result is the number 5 and not a
    // list of one.
    EXPECT_EQ(parse_literal(QStringLiteral("(5)"))->toLongLong(), 5);
    EXPECT_FALSE(parse_literal(QStringLiteral("1 2")).has_value());
    // A call is not a literal, so the parser returns no value for it.
    EXPECT_FALSE(parse_literal(QStringLiteral("__import__('os')")).has_value());
    EXPECT_FALSE(parse_literal(QString(200, QLatin1Char('['))).has_value());  // depth is bounded
}

}  // namespace
}  // namespace pravix::settings
