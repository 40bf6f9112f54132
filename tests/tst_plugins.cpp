// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QtTest>

// Qt is linked dynamically here: the plug-ins the program relies on must be found at run time.
class TestPlugins : public QObject
{
    Q_OBJECT

private slots:
    void imageFormats_data();
    void imageFormats();
    void genericBearer();
};

void TestPlugins::imageFormats_data()
{
    QTest::addColumn<QByteArray>("format");

    // Each format becomes its own data row, so one missing format does not hide the others.
    for (const char* format : {"ico", "cur", "icns", "mng", "tga", "tiff", "tif", "wbmp", "webp"})
        QTest::newRow(format) << QByteArray(format);
}

void TestPlugins::imageFormats()
{
    QFETCH(QByteArray, format);
    // On failure the message names the missing format.
    QVERIFY2(QImageReader::supportedImageFormats().contains(format), format.constData());
}

void TestPlugins::genericBearer()
{
    QStringList keys;
    // Looks in a bearer folder under each library path that Qt searches for plug-ins.
    for (const QString& path : QCoreApplication::libraryPaths()) {
        const QDir dir(path + QStringLiteral("/bearer"));
        for (const QString& file : dir.entryList(QDir::Files)) {
            // metaData reads the plug-in's embedded metadata without loading the library; a file
            // that is not a plug-in gives an empty object, which the IID check skips.
            const QJsonObject metaData = QPluginLoader(dir.filePath(file)).metaData();
            if (metaData.value(QStringLiteral("IID")).toString()
                != QLatin1String("org.qt-project.Qt.QBearerEngineFactoryInterface"))
                continue;
            for (const QJsonValue& key :
                 metaData.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray())
                keys.append(key.toString());
        }
    }
    // On failure the message lists every key found, and is empty if no bearer plug-in was found.
    QVERIFY2(keys.contains(QStringLiteral("generic")), qPrintable(keys.join(QLatin1Char(' '))));
}

QTEST_MAIN(TestPlugins)
#include "tst_plugins.moc"
