/*
 * Runs the vision helpers on pictures drawn in memory. Text recognition returns lines with
 * confidence and normalized boxes, locale tags map to recognizer language names, feature prints
 * measure how alike images are, and translationalOffset measures the shift between two images. The
 * inputs are built with QPainter. canvas fills a blank premultiplied image, textImage draws lines
 * of text and scene draws seeded shapes. shifted moves a picture over the same background, and
 * jpegRoundTrip passes an image through lossy JPEG.
 */
#include "VeskVisionServices.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <QRandomGenerator>

#include <cmath>

namespace {

QImage canvas(int w, int h, QColor fill = Qt::white) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

QImage textImage(const std::vector<QString>& lines, int pixelSize = 40) {
    // Two lines at 40 px give a 900×240 image with baselines at y = 80 and 160, each line starting
    // at x = 40.
    QImage image = canvas(900, 80 + static_cast<int>(lines.size()) * pixelSize * 2);
    QPainter p(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(pixelSize);
    p.setFont(font);
    p.setPen(Qt::black);
    int y = 40 + pixelSize;
    for (const auto& line : lines) {
        p.drawText(40, y, line);
        y += pixelSize * 2;
    }
    return image;
}

// A scene of shapes, deterministic for a seed.
QImage scene(quint32 seed, int w = 240, int h = 180) {
    QImage image = canvas(w, h, QColor(30, 40, 60));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator rng(seed);
    for (int i = 0; i < 25; ++i) {
        p.setBrush(QColor::fromHsv(rng.bounded(360), 150 + rng.bounded(100), 120 + rng.bounded(130)));
        p.setPen(Qt::NoPen);
        // Rectangles may start 20 px outside the canvas and are 20–79 px wide or high, so shapes
        // can be clipped at the edges. Even i draws a rectangle, odd i an ellipse.
        QRect r(rng.bounded(w) - 20, rng.bounded(h) - 20, 20 + rng.bounded(60), 20 + rng.bounded(60));
        if (i % 2) p.drawEllipse(r);
        else p.drawRect(r);
    }
    return image;
}

QImage shifted(const QImage& source, int dx, int dy) {
    // The uncovered strip gets the scene's background colour, so only the content moves.
    QImage out = canvas(source.width(), source.height(), QColor(30, 40, 60));
    QPainter p(&out);
    p.drawImage(dx, dy, source);
    return out;
}

QImage jpegRoundTrip(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 60);
    QImage back;
    back.loadFromData(bytes, "JPEG");
    // Converted back to premultiplied ARGB32 so every input shares one format.
    return back.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

TEST(VeskVisionServices, ReadsRenderedTextLineByLine) {
    auto image = textImage({"Recording started", "Kayıt başladı şimdi"});
    for (bool accurate : {true, false}) {
        SCOPED_TRACE(accurate ? "accurate" : "fast");
        auto result = VeskVisionServices::recognizeText(image, {"tr-TR", "en-US"}, accurate);
        ASSERT_EQ(result.lines.size(), 2u) << result.fullText();
        EXPECT_EQ(result.lines[0].text, "Recording started");
        EXPECT_EQ(result.lines[1].text, "Kayıt başladı şimdi");
        EXPECT_EQ(result.fullText(), "Recording started\nKayıt başladı şimdi");
        for (const auto& line : result.lines) {
            EXPECT_GT(line.confidence, 0.5f);
            EXPECT_LE(line.confidence, 1.0f);
            // Text drawn at x = 40 in a 900-wide image gives a normalized left edge near 0.044.
            EXPECT_NEAR(line.boundingBox.x, 40.0 / image.width(), 0.03);
            EXPECT_GT(line.boundingBox.width, 0.2);
            EXPECT_GT(line.boundingBox.height, 0.0);
            EXPECT_LE(line.boundingBox.y + line.boundingBox.height, 1.0);
        }
        // Origin at the lower left: the first line sits higher.
        EXPECT_GT(result.lines[0].boundingBox.y, result.lines[1].boundingBox.y);
    }
}

TEST(VeskVisionServices, ImagesWithoutTextGiveNoLines) {
    for (const QImage& image : {canvas(400, 300), canvas(400, 300, Qt::black), QImage()}) {
        auto result = VeskVisionServices::recognizeText(image, {"en"}, true);
        EXPECT_TRUE(result.lines.empty());
        EXPECT_EQ(result.fullText(), "");
    }
}

TEST(VeskVisionServices, RecognitionLanguagesFromLocaleTags) {
    struct Case { std::vector<std::string> tags; std::vector<std::string> names; };
    // Tags match regardless of case and separator ('-' or '_'), and duplicates collapse. Unknown
    // and empty tags drop out. "eng" is the fallback only when nothing is recognized, which is why
    // the last case keeps just "tur".
    const Case cases[] = {
        {{"tr-TR", "en_US"}, {"tur", "eng"}},
        {{"en", "EN-gb", "en"}, {"eng"}},
        {{"xx", ""}, {"eng"}},
        {{}, {"eng"}},
        {{"tlh", "tr"}, {"tur"}},
    };
    for (const auto& c : cases) EXPECT_EQ(VeskVisionServices::recognitionLanguages(c.tags), c.names);
}

TEST(VeskVisionServices, FeaturePrintsRankSimilarImagesFirst) {
    QImage a = scene(1);
    // A smaller JPEG copy and a 6×4-pixel shift of scene 1 must both score nearer to it than the
    // other scenes or a text image.
    QImage aNear = jpegRoundTrip(a.scaled(200, 150, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QImage aShift = shifted(a, 6, 4);
    QImage b = scene(2), c = scene(3);
    QImage text = textImage({"Hello"});

    auto pa = VeskVisionServices::featurePrint(a);
    EXPECT_EQ(pa.distance(VeskVisionServices::featurePrint(a)), 0.0f);
    float nearD = pa.distance(VeskVisionServices::featurePrint(aNear));
    float shiftD = pa.distance(VeskVisionServices::featurePrint(aShift));
    for (const QImage& other : {b, c, text}) {
        float farD = pa.distance(VeskVisionServices::featurePrint(other));
        EXPECT_LT(nearD, farD);
        EXPECT_LT(shiftD, farD);
    }
    // Distance must be symmetric.
    EXPECT_FLOAT_EQ(pa.distance(VeskVisionServices::featurePrint(b)),
                    VeskVisionServices::featurePrint(b).distance(pa));

    try {
        VeskVisionServices::featurePrint(QImage());
        ADD_FAILURE() << "no error";
    } catch (const VeskVisionError& e) {
        EXPECT_EQ(e.domain(), "VeskVisionServices");
        EXPECT_EQ(e.code(), 1);
        EXPECT_STREQ(e.what(), "Could not compute image feature print.");
    }
    VeskImageFeaturePrint shorter{{1.0f}};
    // Prints of different lengths cannot be compared and throw invalid_argument.
    EXPECT_THROW(pa.distance(shorter), std::invalid_argument);
}

TEST(VeskVisionServices, TranslationAlignsTheSecondImageOntoTheFirst) {
    QImage from = scene(7, 256, 192);
    EXPECT_EQ(VeskVisionServices::translationalOffset(from, from), (VeskImageTranslation{0, 0}));

    struct Case { int right, down; };
    const Case cases[] = {{7, 4}, {-10, 0}, {0, -6}, {12, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.right << "," << c.down);
        auto t = VeskVisionServices::translationalOffset(from, shifted(from, c.right, c.down));
        // Content moved right by 7 yields dx ≈ -7, moving it back left, while content moved down
        // by 4 yields dy ≈ +4. Half a pixel of error is allowed.
        EXPECT_NEAR(t.dx, -c.right, 0.5);
        EXPECT_NEAR(t.dy, c.down, 0.5);   // up is positive: content moved down comes back up
    }
    // A null image throws VeskVisionError here, as it does in featurePrint.
    EXPECT_THROW(VeskVisionServices::translationalOffset(QImage(), from), VeskVisionError);
}
