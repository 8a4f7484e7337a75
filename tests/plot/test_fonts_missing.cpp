// Text drawn where fontconfig knows only the upright and bold DejaVu Sans, as
// on a system with fonts-dejavu-core alone: the missing italic is named, and
// logged once however often text is drawn.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/log/log.hpp"
#include "plot/math_text.hpp"

namespace pravix::plot {
namespace {

const QString kCoreFonts = QStringLiteral("/usr/share/fonts/truetype/dejavu");

TEST(MissingFontFaces, TheItalicIsNamedAndLoggedOnce) {
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
        ASSERT_TRUE(QFile::exists(kCoreFonts + QLatin1Char('/') + QLatin1String(file)))
            << file << " is not installed (Debian package fonts-dejavu-core)";
    const std::vector<FontFace> missing = missing_font_faces();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].name, "DejaVu Sans Oblique");
    EXPECT_EQ(missing[0].package, "fonts-dejavu-extra");

    std::vector<std::string> warnings;
    const log::Sink old = log::set_sink([&](log::Level level, std::string_view, std::string_view message) {
        if (level == log::Level::warning)
            warnings.emplace_back(message);
    });
    QImage image(200, 60, QImage::Format_ARGB32);
    QPainter painter(&image);
    draw_text(painter, "$x_1$ and $\\alpha y$", QPointF(5, 40), 20);
    draw_text(painter, "$Fit$", QPointF(5, 20), 14);
    painter.end();
    log::set_sink(old);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"DejaVu Sans Oblique\""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("fonts-dejavu-extra"), std::string::npos) << warnings[0];
}

}  // namespace
}  // namespace pravix::plot

// fontconfig reads its configuration when the application starts: a folder
// holding links to the two core faces alone, and a cache of its own.
int main(int argc, char** argv) {
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString fonts = dir.filePath(QStringLiteral("fonts"));
    QDir().mkpath(fonts);
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
        QFile::link(pravix::plot::kCoreFonts + QLatin1Char('/') + QLatin1String(file),
                    fonts + QLatin1Char('/') + QLatin1String(file));
    const QString conf = dir.filePath(QStringLiteral("fonts.conf"));
    QFile out(conf);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(QStringLiteral(
                  "<?xml version=\"1.0\"?>\n<fontconfig><dir>%1</dir><cachedir>%2</cachedir></fontconfig>\n")
                  .arg(fonts, dir.filePath(QStringLiteral("cache")))
                  .toUtf8());
    out.close();
    setenv("FONTCONFIG_FILE", QFile::encodeName(conf).constData(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
