// The README's screenshot command: from the example file it writes a picture
// of the window with the data, the fit, its bands and the residuals drawn;
// a file it cannot read is a failure, not a picture.

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kTool = QStringLiteral(PRAVIX_SCREENSHOT_TOOL);
const QString kExample = QStringLiteral(PRAVIX_SOURCE_DIR "/examples/decay.txt");

struct Outcome {
    int code = -1;
    QString output;
};

Outcome shoot(const QString& data, const QString& png) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(kTool, {data, png});
    Outcome r;
    if (!p.waitForStarted() || !p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        r.output = QStringLiteral("did not finish");
        return r;
    }
    r.output = QString::fromLocal8Bit(p.readAll());
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// Pixels of a strong hue: the window's frame and text are grey or black,
// so these come from what the graphs draw.
struct Hues {
    int red = 0, green = 0, blue = 0;
};

Hues count_hues(const QImage& image, const QRect& area) {
    Hues h;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int r = c.red(), g = c.green(), b = c.blue();
            h.red += (r > 160 && g < 90 && b < 90) ? 1 : 0;
            h.green += (g > 70 && r < 60 && b < 60) ? 1 : 0;
            h.blue += (b > 120 && r < 80 && g < 150 && b > g) ? 1 : 0;
        }
    }
    return h;
}

TEST(Screenshot, TheExampleFitIsDrawnWithItsBandsAndResiduals) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("shot.png"));
    const Outcome r = shoot(kExample, png);
    ASSERT_EQ(r.code, 0) << r.output.toStdString();
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    ASSERT_GE(image.width(), 800);
    ASSERT_GE(image.height(), 600);

    // The upper two thirds hold the graph: data (blue), the fit (red) and
    // the bands (green).
    const Hues graph = count_hues(image, QRect(0, 0, image.width() * 3 / 4, image.height() * 4 / 5));
    EXPECT_GT(graph.red, 500);
    EXPECT_GT(graph.green, 500);
    EXPECT_GT(graph.blue, 100);
    // The strip at the bottom holds the residual points.
    const Hues resid =
        count_hues(image, QRect(0, image.height() * 7 / 8, image.width() * 3 / 4, image.height() / 8));
    EXPECT_GT(resid.blue, 50);
    EXPECT_EQ(resid.red, 0);
}

TEST(Screenshot, AFileThatCannotBeReadGivesNoPicture) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("shot.png"));
    const Outcome r = shoot(dir.filePath(QStringLiteral("missing.txt")), png);
    EXPECT_NE(r.code, 0) << r.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(png));
}

}  // namespace
