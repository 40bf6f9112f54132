// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QResource>
#include <QSet>
#include <QtEndian>
#include <QtTest>

namespace {

// Describes one image, or one button's set of images, in the resource collection, with the pixel
// size that every file of the set must have.
struct ImageSet
{
    const char* stem;
    QSize size;
    const char* states; // suffixes after '_', or empty for a single file
};

// Every button's states share the button's size, so the size is given once per set.
const ImageSet imageSets[] = {
    {"bg1", {975, 628}, ""},     {"bg2", {52, 50}, ""},        {"bg3", {83, 26}, ""},
    {"close", {30, 30}, "nod"},  {"zuixiao", {24, 24}, "nod"}, {"guanfang", {122, 38}, "no"},
    {"luntan", {122, 38}, "no"}, {"huodong", {122, 38}, "no"}, {"chongzhi", {122, 38}, "no"},
    {"btn1", {25, 24}, "nod"},   {"btn2", {25, 24}, "nod"},    {"btn3", {25, 24}, "nod"},
    {"btn4", {25, 24}, "nod"},   {"btn5", {51, 24}, "nod"},    {"btn6", {51, 24}, "nod"},
    {"btn7", {51, 24}, "nod"},   {"btn8", {25, 24}, "nod"},
};

const QString iconPath = QStringLiteral(":/images/dicon_32.ico");

// Builds the resource paths from the table: a set with no states gives stem.png, otherwise one
// file per state letter, so {"close", "nod"} gives close_n.png, close_o.png and close_d.png.
QStringList pngPaths()
{
    QStringList paths;
    for (const ImageSet& set : imageSets) {
        const QString stem = QStringLiteral(":/images/") + QLatin1String(set.stem);
        if (!*set.states)
            paths << stem + QStringLiteral(".png");
        for (const char* s = set.states; *s; ++s)
            paths << stem + QLatin1Char('_') + QLatin1Char(*s) + QStringLiteral(".png");
    }
    return paths;
}

QSize expectedSize(const QString& path)
{
    // Keeps the file name without folder or extension, so ":/images/btn5_o.png" gives "btn5_o",
    // which then matches a stem either whole or up to the first '_'.
    const QString name = path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
    for (const ImageSet& set : imageSets) {
        if (name == QLatin1String(set.stem) || name.section(QLatin1Char('_'), 0, 0) == QLatin1String(set.stem))
            return set.size;
    }
    // Returns an invalid size for a name not in the table; every path that pngPaths produces has a
    // match.
    return {};
}

} // namespace

class tst_Resources : public QObject
{
    Q_OBJECT

private slots:
    void png_data();
    void png();
    void collectionHoldsNothingElse();
    void icon();
    void launcherOutline();
    void frameSlices();
};

void tst_Resources::png_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    for (const QString& path : pngPaths())
        QTest::newRow(qPrintable(path)) << path << expectedSize(path);
}

void tst_Resources::png()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);

    QResource resource(path);
    QVERIFY(resource.isValid());
    // A file stored compressed fails here.
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);

    // The header itself: 8 bits per channel, RGBA, not interlaced.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The 33 bytes cover the 8-byte signature, then the first chunk's 4-byte length, 4-byte type,
    // 13 bytes of data and 4-byte CRC.
    const QByteArray head = file.read(33);
    QVERIFY(head.startsWith("\x89PNG\r\n\x1a\n"));
    // The chunk type sits after the signature and the length, at bytes 12 to 15.
    QCOMPARE(head.mid(12, 4), QByteArray("IHDR"));
    // The IHDR data starts at byte 16 with the width, followed by the height at byte 20, both as
    // big-endian 32-bit values.
    QCOMPARE(qFromBigEndian<quint32>(head.constData() + 16), quint32(size.width()));
    QCOMPARE(qFromBigEndian<quint32>(head.constData() + 20), quint32(size.height()));
    // Byte 24 is the bit depth, 25 the colour type, 26 and 27 compression and filter, and 28 the
    // interlace method.
    QCOMPARE(int(head.at(24)), 8);
    QCOMPARE(int(head.at(25)), 6);
    QCOMPARE(int(head.at(28)), 0);

    QImageReader reader(path);
    const QImage image = reader.read();
    // The reader's own error text explains a file that does not decode.
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    QVERIFY(image.hasAlphaChannel());
}

void tst_Resources::collectionHoldsNothingElse()
{
    const QStringList pngs = pngPaths();
    QSet<QString> expected(pngs.cbegin(), pngs.cend());
    expected << iconPath;
    // The table gives 3 single backgrounds, 10 three-state sets (30 files) and 4 two-state sets (8
    // files), which makes 41 PNGs; with the icon that is 42.
    QCOMPARE(expected.size(), 42);

    QSet<QString> found;
    // Walking subfolders and listing folders too means any extra file or folder under :/images
    // makes the two sets differ.
    QDirIterator it(QStringLiteral(":/images"), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    QCOMPARE(found, expected);

    // A set with states has no plain stem.png, and no btn9 set exists.
    QVERIFY(!QFile::exists(QStringLiteral(":/images/close.png")));
    QVERIFY(QImage(QStringLiteral(":/images/btn9_n.png")).isNull());
}

void tst_Resources::icon()
{
    QCOMPARE(QResource(iconPath).compressionAlgorithm(), QResource::NoCompression);

    QImageReader reader(iconPath);
    QCOMPARE(reader.format(), QByteArray("ico"));
    // imageCount reads the number of images from the icon's header.
    QCOMPARE(reader.imageCount(), 4);
    QList<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.width(), image.height());
        sizes << image.width();
        // a round emblem: its own alpha makes the corners clear and the middle solid
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
    }
    std::sort(sizes.begin(), sizes.end());
    // The sizes are sorted because the order of the entries in the file is not checked.
    QCOMPARE(sizes, (QList<int> {16, 24, 32, 48}));

    // Each entry is a 32-bit bitmap (BITMAPINFOHEADER), not an embedded PNG.
    QFile file(iconPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    // Bytes 2–3 hold the type, 1 for an icon, and bytes 4–5 the number of entries; all values in
    // an ICO file are little-endian.
    QCOMPARE(qFromLittleEndian<quint16>(bytes + 2), quint16(1));
    QCOMPARE(qFromLittleEndian<quint16>(bytes + 4), quint16(4));
    for (int i = 0; i < 4; ++i) {
        // The six-byte header is followed by one 16-byte directory entry per image.
        const uchar* entry = bytes + 6 + 16 * i;
        // Bytes 6–7 of an entry give the bits per pixel, and bytes 12–15 the offset of the image
        // data in the file.
        QCOMPARE(qFromLittleEndian<quint16>(entry + 6), quint16(32));
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        // The 40-byte header must lie inside the file before it is read.
        QVERIFY(offset + 40 <= quint32(data.size()));
        // A bitmap header starts with its own size, 40, whereas an embedded PNG would start with
        // the PNG signature.
        QCOMPARE(qFromLittleEndian<quint32>(bytes + offset), quint32(40));
        QCOMPARE(qFromLittleEndian<qint32>(bytes + offset + 4), qint32(entry[0]));
        // The bitmap height counts both the colour image and its mask, so it is twice the entry's
        // height byte: 32 gives 64.
        QCOMPARE(qFromLittleEndian<qint32>(bytes + offset + 8), qint32(2 * entry[1]));
        // Bytes 14–15 give the bits per pixel, which must agree with the directory entry.
        QCOMPARE(qFromLittleEndian<quint16>(bytes + offset + 14), quint16(32));
    }
}

void tst_Resources::launcherOutline()
{
    // Converted so that each scan line can be read directly as QRgb values.
    const QImage image = QImage(QStringLiteral(":/images/bg1.png")).convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!image.isNull());

    qint64 clear = 0;
    qint64 partial = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            // Each comparison adds 1 when it is true and 0 otherwise.
            clear += alpha == 0;
            partial += alpha > 0 && alpha < 255;
        }
    }
    // Held as a double so the fractions below are not integer division; bg1 has 975 × 628 = 612300
    // pixels.
    const double all = double(image.width()) * image.height();
    // about a third shows the desktop, about 7 % blends into it
    QVERIFY2(clear / all > 0.27 && clear / all < 0.40, qPrintable(QString::number(clear / all)));
    QVERIFY2(partial / all > 0.04 && partial / all < 0.11, qPrintable(QString::number(partial / all)));

    // Whatever lies under the web view and the buttons is solid, or the desktop would show through.
    const QList<QRect> solid = {
        QRect(330, 280, 601, 315), QRect(910, 265, 30, 30),  QRect(879, 261, 24, 24),  QRect(200, 407, 122, 38),
        QRect(190, 455, 122, 38),  QRect(200, 503, 122, 38), QRect(190, 551, 122, 38),
    };
    // Each QRect is x, y, width, height, and the loops run up to bottom() and right() inclusive,
    // so QRect(910, 265, 30, 30) covers x 910–939 and y 265–294.
    for (const QRect& rect : solid) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                // QFAIL stops at the first see-through pixel and reports where it is.
                if (qAlpha(image.pixel(x, y)) != 255)
                    QFAIL(qPrintable(QStringLiteral("see-through pixel at %1, %2").arg(x).arg(y)));
            }
        }
    }
}

void tst_Resources::frameSlices()
{
    // bg2.png is drawn as a nine-slice of 34/25/4/25: clear corners, a black centre, and middle
    // slices that look the same however far Qt stretches them.
    const QImage image = QImage(QStringLiteral(":/images/bg2.png")).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(52, 50));
    // All four corner pixels must be fully clear.
    for (const QPoint& corner : {QPoint(0, 0), QPoint(51, 0), QPoint(0, 49), QPoint(51, 49)})
        QCOMPARE(qAlpha(image.pixel(corner)), 0);
    // With 34 rows at the top and 4 at the bottom of 50, the middle band is rows 34 to 45; with 25
    // columns on each side of 52, the middle columns are 25 and 26.
    for (int y = 34; y < 46; ++y) {
        for (int x = 25; x < 27; ++x)
            QCOMPARE(image.pixel(x, y), qRgba(0, 0, 0, 255));
        // Every row of the band equals row 34, so stretching the band taller repeats identical
        // rows.
        for (int x = 0; x < 52; ++x)
            QCOMPARE(image.pixel(x, y), image.pixel(x, 34));
    }
    // Column 26 matches column 25 from top to bottom, so widening the middle repeats identical
    // pixels.
    for (int y = 0; y < 50; ++y)
        QCOMPARE(image.pixel(26, y), image.pixel(25, y));
}

QTEST_GUILESS_MAIN(tst_Resources)
#include "tst_resources.moc"
