// SPDX-License-Identifier: GPL-3.0-or-later
#include "webpage.h"

#include "operatorsite.h"
#include "warningcollector.h"
#include "webview.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebElement>
#include <QWebFrame>
#include <QWindow>

namespace {
// Enough for a busy machine, and short enough that a fault shows as failed rows, not a CTest timeout.
const int timeoutMs = 5000;

// A finished reply with a chosen address, error and Content-Type, as the engine would hand it over.
class FakeReply : public QNetworkReply
{
public:
    FakeReply(const QUrl& url, NetworkError error, const QString& errorString, const QByteArray& contentType,
              QObject* parent)
        : QNetworkReply(parent)
    {
        setUrl(url);
        setOperation(QNetworkAccessManager::GetOperation);
        open(ReadOnly); // before setError: opening clears the error string
        if (error != NoError)
            setError(error, errorString);
        if (!contentType.isEmpty())
            setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        setFinished(true);
    }

    void abort() override
    {
    }

protected:
    qint64 readData(char*, qint64) override
    {
        return -1;
    }
};

// The frames that show the error page, as paths of frame names ("main", "a/inner").
QStringList framesWithErrorPage(QWebFrame* frame, const QString& path = QStringLiteral("main"))
{
    QStringList result;
    if (!frame->findFirstElement(QStringLiteral("#error-url")).isNull())
        result.append(path);
    for (QWebFrame* child : frame->childFrames()) {
        const QString childPath =
            frame->parentFrame() ? path + QLatin1Char('/') + child->frameName() : child->frameName();
        result += framesWithErrorPage(child, childPath);
    }
    return result;
}

// The frame at a path of frame names below the main frame ("a", "a/inner"), or null.
QWebFrame* frameAt(QWebFrame* main, const QString& path)
{
    QWebFrame* frame = main;
    for (const QString& name : path.split(QLatin1Char('/'))) {
        QWebFrame* found = nullptr;
        for (QWebFrame* child : frame->childFrames()) {
            if (child->frameName() == name)
                found = child;
        }
        if (!found)
            return nullptr;
        frame = found;
    }
    return frame;
}

struct ErrorPage
{
    QString documentTitle;
    QString title;
    QString text;
    QString url;
};

// What the player saw of a question a page asked, before answering it.
struct Question
{
    QString title;
    Qt::TextFormat format = Qt::AutoText;
    QStringList styleSheets; // of the box and its ancestors
    bool ownStyle = true; // the box and all its widgets drawn in the application's style
    bool applicationModal = false;
    QWindow* transientParent = nullptr;
    QPoint centre;
    // The page's text looks exactly as a plain label of it, no character taken for a shortcut mark.
    bool readsAsSent = false;
    // Of the program's other windows, how many a click did not reach while the box showed.
    int blockedWindows = 0;
};

// Counts the mouse presses that reach a widget.
class PressCounter : public QObject
{
public:
    explicit PressCounter(QWidget* widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }

    // A click as the window system delivers it, through the window, where a modal box blocks it.
    void click()
    {
        QTest::mouseClick(m_widget->window()->windowHandle(), Qt::LeftButton, {},
                          m_widget->mapTo(m_widget->window(), m_widget->rect().center()));
    }

    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return false;
    }

private:
    QWidget* m_widget;
};

QImage rendered(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Whether a label shows this text just as a plain label of its size, font and palette would.
bool showsText(QLabel* label, const QString& text)
{
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setText(text);
    plain.setFont(label->font());
    plain.setPalette(label->palette());
    plain.setAlignment(label->alignment());
    plain.setWordWrap(label->wordWrap());
    plain.setIndent(label->indent());
    plain.setMargin(label->margin());
    plain.setContentsMargins(label->contentsMargins());
    plain.resize(label->size());
    return rendered(*label) == rendered(plain);
}

// Answers the box a page shows as the player would, by key or by closing it, and records it.
class Player : public QObject
{
public:
    Player(const QString& answer, const QString& typed, const QString& sent, const QList<PressCounter*>& others)
        : m_answer(answer)
        , m_typed(typed)
        , m_sent(sent)
        , m_others(others)
    {
        startTimer(20);
    }

    QList<Question> questions;

protected:
    void timerEvent(QTimerEvent*) override
    {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible())
            return;
        Question question;
        question.title = box->windowTitle();
        for (QWidget* widget = box; widget; widget = widget->parentWidget()) {
            if (!widget->styleSheet().isEmpty())
                question.styleSheets << widget->styleSheet();
        }
        question.ownStyle = box->style() == QApplication::style();
        for (QWidget* child : box->findChildren<QWidget*>())
            question.ownStyle = question.ownStyle && child->style() == QApplication::style();
        question.applicationModal = box->windowModality() == Qt::ApplicationModal;
        question.transientParent = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
        question.centre = box->frameGeometry().center();
        // The label the message is shown in, as the player reads it.
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text().contains(QLatin1String("<b>"))) {
                question.format = label->textFormat();
                question.readsAsSent = showsText(label, m_sent);
            }
        }
        for (PressCounter* other : m_others) {
            const int before = other->presses;
            other->click();
            if (other->presses == before)
                ++question.blockedWindows;
        }
        questions << question;

        if (m_answer == QLatin1String("close")) {
            box->windowHandle()->close();
            return;
        }
        if (auto* line = box->findChild<QLineEdit*>(); line && !m_typed.isNull()) {
            line->selectAll();
            QTest::keyClicks(line, m_typed);
        }
        QTest::keyClick(box, m_answer == QLatin1String("Return") ? Qt::Key_Return : Qt::Key_Escape);
    }

private:
    QString m_answer;
    QString m_typed;
    QString m_sent;
    QList<PressCounter*> m_others;
};

ErrorPage errorPageOf(QWebFrame* frame)
{
    return {frame->title(), frame->findFirstElement(QStringLiteral("#error-title")).toPlainText(),
            frame->findFirstElement(QStringLiteral("#error-text")).toPlainText(),
            frame->findFirstElement(QStringLiteral("#error-url")).toPlainText()};
}
} // namespace

class TestWebPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mainFrameNavigation_data();
    void mainFrameNavigation();
    void errorText_data();
    void errorText();
    void ignoredReplies_data();
    void ignoredReplies();
    void frameSearch_data();
    void frameSearch();
    void handedOnLinkIsNotThePagesOwn();
    void mainFrameLoadsOnlyWebPages_data();
    void mainFrameLoadsOnlyWebPages();
    void launcherBlanksPage();
    void questionsLookLikeTheDesktops_data();
    void questionsLookLikeTheDesktops();

private:
    OperatorSite m_site;
};

void TestWebPage::initTestCase()
{
    QVERIFY(m_site.isRunning());
}

void TestWebPage::mainFrameNavigation_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("errorText");

    QTest::newRow("octet-stream") << "/download.bin"
                                  << "Unknown error";
    QTest::newRow("no Content-Type") << "/untyped"
                                     << "Unknown Content-Type";
    // Place markers brought in by one value must not be filled by the next.
    QTest::newRow("percent signs in the address") << "/untyped?x=%2F%251%3A"
                                                  << "Unknown Content-Type";
    // Without escaping these would show as markup characters instead of the address.
    QTest::newRow("entities in the address") << "/untyped?q=&lt;b&gt;x&amp;y'"
                                             << "Unknown Content-Type";
}

// The engine forwards content it cannot show; the page's own navigation gets the error page.
void TestWebPage::mainFrameNavigation()
{
    QFETCH(QString, path);
    QFETCH(QString, errorText);

    WebView view;
    QList<QPointer<QNetworkReply>> replies;
    connect(view.page(), &QWebPage::unsupportedContent, this,
            [&replies](QNetworkReply* reply) { replies.append(reply); });

    const QUrl url = m_site.url(path);
    view.loadUrl(url);
    QWebFrame* main = view.page()->mainFrame();
    QTRY_VERIFY_WITH_TIMEOUT(!main->findFirstElement(QStringLiteral("#error-url")).isNull(), timeoutMs);

    const QString title = QStringLiteral("Error loading page: ") + url.toString();
    const ErrorPage page = errorPageOf(main);
    QCOMPARE(page.documentTitle, title);
    QCOMPARE(page.title, title);
    QCOMPARE(page.text, errorText);
    QCOMPARE(page.url, url.toString());
    QCOMPARE(main->url(), url);

    QCOMPARE(replies.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(replies.first().isNull(), timeoutMs);
}

void TestWebPage::errorText_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("errorString");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("expected");

    const int noError = QNetworkReply::NoError;
    const int notFound = QNetworkReply::ContentNotFoundError;
    QTest::newRow("no error, no header") << noError << QString() << QByteArray() << "Unknown Content-Type";
    QTest::newRow("no error, with header")
        << noError << QString() << QByteArray("application/x-thing") << "Unknown error";
    QTest::newRow("error, no header") << notFound << "Not found here" << QByteArray() << "Not found here";
    QTest::newRow("error, with header") << notFound << "Not found here" << QByteArray("text/html") << "Not found here";
    const QString markup =
        QStringLiteral("<b id=\"injected\">boom</b><img src=\"x:\" onerror=\"document.title='owned'\"> %1 & %2F");
    QTest::newRow("markup and markers in the error text") << notFound << markup << QByteArray() << markup;
}

void TestWebPage::errorText()
{
    QFETCH(int, error);
    QFETCH(QString, errorString);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, expected);

    WebView view;
    QSignalSpy finished(&view, SIGNAL(loadFinished(bool)));
    const QUrl url = m_site.url(QStringLiteral("/title.html?errorText"));
    view.loadUrl(url);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, timeoutMs);

    QPointer<QNetworkReply> reply =
        new FakeReply(url, QNetworkReply::NetworkError(error), errorString, contentType, this);
    emit view.page()->unsupportedContent(reply);

    QWebFrame* main = view.page()->mainFrame();
    QTRY_VERIFY_WITH_TIMEOUT(!main->findFirstElement(QStringLiteral("#error-url")).isNull(), timeoutMs);
    const ErrorPage page = errorPageOf(main);
    QCOMPARE(page.text, expected);
    QCOMPARE(page.title, QStringLiteral("Error loading page: ") + url.toString());
    QCOMPARE(page.documentTitle, page.title);
    QCOMPARE(page.url, url.toString());
    QVERIFY(main->findFirstElement(QStringLiteral("#injected")).isNull());
    QTRY_VERIFY_WITH_TIMEOUT(reply.isNull(), timeoutMs);
}

void TestWebPage::ignoredReplies_data()
{
    QTest::addColumn<QString>("pagePath"); // empty: nothing loaded
    QTest::addColumn<QString>("replyPath"); // empty: the engine's own reply

    QTest::newRow("before any navigation") << QString() << "/download.bin";
    QTest::newRow("another address than the page's") << "/title.html"
                                                     << "/download.bin";
    QTest::newRow("download in a sub-frame") << "/frames.html?middle=/download.bin" << QString();
}

// Replies that are not the page's own navigation are dropped with a warning and change no frame.
void TestWebPage::ignoredReplies()
{
    QFETCH(QString, pagePath);
    QFETCH(QString, replyPath);

    WebView view;
    QList<QPointer<QNetworkReply>> replies;
    connect(view.page(), &QWebPage::unsupportedContent, this,
            [&replies](QNetworkReply* reply) { replies.append(reply); });
    QSignalSpy finished(&view, SIGNAL(loadFinished(bool)));

    const QUrl ignored = m_site.url(replyPath.isEmpty() ? QStringLiteral("/download.bin") : replyPath);
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Resource \"") + ignored.toEncoded()
                                    + QStringLiteral("\" has unknown Content-Type, will be ignored.")));
    if (!pagePath.isEmpty()) {
        view.loadUrl(m_site.url(pagePath));
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, timeoutMs);
    }
    const QString before = view.page()->mainFrame()->toHtml();
    if (!replyPath.isEmpty())
        emit view.page()->unsupportedContent(
            new FakeReply(ignored, QNetworkReply::NoError, QString(), "application/octet-stream", this));

    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 1, timeoutMs);
    QCOMPARE(replies.first() ? replies.first()->url() : ignored, ignored);
    QTRY_VERIFY_WITH_TIMEOUT(replies.first().isNull(), timeoutMs);
    QCOMPARE(framesWithErrorPage(view.page()->mainFrame()), QStringList());
    QCOMPARE(view.page()->mainFrame()->toHtml(), before);
}

void TestWebPage::frameSearch_data()
{
    QTest::addColumn<QString>("mainBase");
    QTest::addColumn<QStringList>("framesAtTarget");
    QTest::addColumn<QString>("expected");

    // Frames "a" (holding "a/inner") and "b"; the reply is for /title.html?target.
    const QString target = QStringLiteral("/title.html?target");
    QTest::newRow("main frame first") << target << QStringList {QStringLiteral("a"), QStringLiteral("b")} << "main";
    QTest::newRow("shallower frame first")
        << "/" << QStringList {QStringLiteral("a/inner"), QStringLiteral("b")} << "b";
    QTest::newRow("earlier sibling first") << "/" << QStringList {QStringLiteral("a"), QStringLiteral("b")} << "a";
    QTest::newRow("deeper frame") << "/" << QStringList {QStringLiteral("a/inner")} << "a/inner";
    QTest::newRow("no frame matches") << "/" << QStringList() << "main";
}

void TestWebPage::frameSearch()
{
    QFETCH(QString, mainBase);
    QFETCH(QStringList, framesAtTarget);
    QFETCH(QString, expected);

    WebView view;
    view.resize(800, 600);
    view.show();
    QSignalSpy finished(&view, SIGNAL(loadFinished(bool)));

    const QUrl target = m_site.url(QStringLiteral("/title.html?target"));
    view.setHtml(QStringLiteral("<iframe name=\"a\" src=\"/frames/middle.html\"></iframe>"
                                "<iframe name=\"b\" src=\"/title.html\"></iframe>"),
                 m_site.url(mainBase));
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, timeoutMs);
    QWebFrame* main = view.page()->mainFrame();
    QTRY_VERIFY_WITH_TIMEOUT(frameAt(main, QStringLiteral("a/inner")), timeoutMs);

    // This engine gives a child frame a URL only when the program sets one.
    for (const QString& path : framesAtTarget) {
        QWebFrame* frame = frameAt(main, path);
        QVERIFY2(frame, qPrintable(path));
        frame->setUrl(target);
        QTRY_COMPARE_WITH_TIMEOUT(frame->title(), QStringLiteral("Ashkarun known title"), timeoutMs);
        QCOMPARE(frame->url(), target);
    }

    // The page's own navigation to the target, stopped before it replaces the frames.
    view.loadUrl(target);
    view.stop();

    QPointer<QNetworkReply> reply = new FakeReply(target, QNetworkReply::NoError, QString(), QByteArray(), this);
    emit view.page()->unsupportedContent(reply);
    QTRY_COMPARE_WITH_TIMEOUT(framesWithErrorPage(main), QStringList {expected}, timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(reply.isNull(), timeoutMs);
}

// A link handed on to the window never loads in the page: when a sub-frame later fetches the
// same address and cannot show it, the page must not put an error page over itself.
void TestWebPage::handedOnLinkIsNotThePagesOwn()
{
    WebView view;
    view.resize(800, 600);
    view.show();
    view.page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    QList<QPointer<QNetworkReply>> replies;
    connect(view.page(), &QWebPage::unsupportedContent, this,
            [&replies](QNetworkReply* reply) { replies.append(reply); });
    QSignalSpy finished(&view, SIGNAL(loadFinished(bool)));
    QSignalSpy clicked(&view, SIGNAL(linkClicked(QUrl)));

    const QUrl download = m_site.url(QStringLiteral("/download.bin"));
    view.setHtml(QStringLiteral("<a id=\"go\" href=\"%1\" style=\"display: block; height: 40px\">go</a>"
                                "<iframe id=\"a\" src=\"/title.html\"></iframe>")
                     .arg(download.toString()),
                 m_site.url(QStringLiteral("/")));
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, timeoutMs);
    QWebFrame* main = view.page()->mainFrame();

    const QPoint go = main->findFirstElement(QStringLiteral("#go")).geometry().center();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, go);
    QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 1, timeoutMs);
    QCOMPARE(clicked.at(0).at(0).toUrl(), download);

    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Resource \"") + download.toEncoded()
                                    + QStringLiteral("\" has unknown Content-Type, will be ignored.")));
    main->evaluateJavaScript(QStringLiteral("document.getElementById('a').src = '%1';").arg(download.toString()));
    const QString before = main->toHtml();

    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 1, timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(replies.first().isNull(), timeoutMs);
    QCOMPARE(framesWithErrorPage(main), QStringList());
    QCOMPARE(main->toHtml(), before);
}

void TestWebPage::mainFrameLoadsOnlyWebPages_data()
{
    QTest::addColumn<QString>("how"); // how /navigate.html sends its main frame on
    QTest::addColumn<QString>("target"); // "{data}": a data: page whose script calls the site's /owned
    QTest::addColumn<bool>("redirected"); // the page goes to the site's /redirect, which answers 302 to the target
    QTest::addColumn<QString>("loadsIn"); // "main frame", "sub-frame", or empty when refused
    QTest::addColumn<QString>("scheme"); // named by the refusal

    const QString data = QStringLiteral("{data}");
    QTest::newRow("data: by script") << "script" << data << false << QString() << "data";
    QTest::newRow("data: by refresh") << "refresh" << data << false << QString() << "data";
    QTest::newRow("data: by form") << "form" << data << false << QString() << "data";
    QTest::newRow("data: by a link not handed on") << "link" << data << false << QString() << "data";
    QTest::newRow("data: by 302") << "script" << data << true << QString() << "data";
    QTest::newRow("custom scheme by script") << "script"
                                             << "ashkarun-test:open" << false << QString() << "ashkarun-test";
    QTest::newRow("custom scheme by 302") << "refresh"
                                          << "ashkarun-test:open" << true << QString() << "ashkarun-test";
    QTest::newRow("ftp: by refresh") << "refresh"
                                     << "ftp://127.0.0.1:1/client.zip" << false << QString() << "ftp";
    QTest::newRow("data: in a sub-frame") << "frame" << data << false << "sub-frame" << QString();
    QTest::newRow("data: by 302 in a sub-frame") << "frame" << data << true << "sub-frame" << QString();
    QTest::newRow("web page by script") << "script"
                                        << "{site}/title.html" << false << "main frame" << QString();
    QTest::newRow("web page by 302") << "refresh"
                                     << "{site}/title.html" << true << "main frame" << QString();
    // The blank page is the launcher's own, for a closed game window.
    QTest::newRow("blank page by script") << "script"
                                          << "about:blank" << false << QString() << "about";
    QTest::newRow("blank page by refresh") << "refresh"
                                           << "about:blank" << false << QString() << "about";
    QTest::newRow("blank page by 302") << "script"
                                       << "about:blank" << true << QString() << "about";
}

// Whatever way a page sends its main frame on, only a web page loads there; sub-frames load as before.
void TestWebPage::mainFrameLoadsOnlyWebPages()
{
    QFETCH(QString, how);
    QFETCH(QString, target);
    QFETCH(bool, redirected);
    QFETCH(QString, loadsIn);
    QFETCH(QString, scheme);

    const QString owned = QStringLiteral("/owned");
    target.replace(QLatin1String("{data}"),
                   QStringLiteral("data:text/html,<title>owned</title><script>new Image().src = '%1';</script>")
                       .arg(m_site.url(owned).toString()));
    target.replace(QLatin1String("{site}"), m_site.url(QString()).toString());
    QString to = target;
    if (redirected) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("to"), QString::fromLatin1(QUrl::toPercentEncoding(target)));
        QUrl redirect = m_site.url(QStringLiteral("/redirect"));
        redirect.setQuery(query);
        to = redirect.toString();
    }
    QUrl start = m_site.url(QStringLiteral("/navigate.html"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("by"), how);
    query.addQueryItem(QStringLiteral("to"), QString::fromLatin1(QUrl::toPercentEncoding(to)));
    start.setQuery(query);

    WebView view;
    QWebFrame* main = view.page()->mainFrame();
    m_site.clearRequests();
    WarningCollector collector;
    const auto refusals = [&collector] { return collector.warnings().filter(QStringLiteral("WebPage:")); };
    view.load(start);

    if (loadsIn == QLatin1String("main frame")) {
        QTRY_COMPARE_WITH_TIMEOUT(main->url(), QUrl(target), timeoutMs);
    } else if (loadsIn == QLatin1String("sub-frame")) {
        QTRY_VERIFY_WITH_TIMEOUT(!m_site.requestsTo(owned).isEmpty(), timeoutMs);
        QCOMPARE(main->url().toString(), start.toString());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!refusals().isEmpty(), timeoutMs);
        QCOMPARE(refusals(),
                 QStringList {QStringLiteral("WebPage: not loading an address with the scheme \"%1\"; "
                                             "only http and https addresses are web pages")
                                  .arg(scheme)});
        // Time for a page that got through to run its script.
        QTest::qWait(300);
        QCOMPARE(main->url().toString(), start.toString());
        QCOMPARE(main->title(), QStringLiteral("Navigating"));
        QVERIFY(m_site.requestsTo(owned).isEmpty());
        return;
    }
    QCOMPARE(refusals(), QStringList());
}

// The launcher's own blank page loads, and leaves no way open for the page to go there itself.
void TestWebPage::launcherBlanksPage()
{
    const QUrl blank(QStringLiteral("about:blank"));
    WebView view;
    auto* page = qobject_cast<WebPage*>(view.page());
    QVERIFY(page);
    QWebFrame* main = page->mainFrame();
    QSignalSpy finished(&view, SIGNAL(loadFinished(bool)));
    WarningCollector collector;
    const auto refusals = [&collector] { return collector.warnings().filter(QStringLiteral("WebPage:")); };

    view.load(m_site.url(QStringLiteral("/title.html")));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, timeoutMs);
    QVERIFY(page->loadBlankPage());
    QCOMPARE(main->url(), blank);
    QCOMPARE(main->toPlainText(), QString());
    QCOMPARE(refusals(), QStringList());

    // A page that sends itself there afterwards is refused, and the launcher can blank it again.
    QUrl start = m_site.url(QStringLiteral("/navigate.html"));
    start.setQuery(QStringLiteral("by=script&to=about%3Ablank"));
    view.load(start);
    QTRY_COMPARE_WITH_TIMEOUT(refusals().size(), 1, timeoutMs);
    QTest::qWait(300);
    QCOMPARE(main->url(), start);
    QCOMPARE(main->title(), QStringLiteral("Navigating"));
    QVERIFY(page->loadBlankPage());
    QCOMPARE(main->url(), blank);
    QCOMPARE(refusals().size(), 1);
}

void TestWebPage::questionsLookLikeTheDesktops_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("answer"); // "Return", "Escape", or "close" as the window manager's close
    QTest::addColumn<QString>("typed"); // into a prompt's line, before answering
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("result"); // what the script got, as a string

    QTest::newRow("alert") << "alert"
                           << "Return" << QString() << "JavaScript Alert"
                           << "undefined";
    QTest::newRow("alert closed") << "alert"
                                  << "close" << QString() << "JavaScript Alert"
                                  << "undefined";
    QTest::newRow("confirm, OK") << "confirm"
                                 << "Return" << QString() << "JavaScript Confirm"
                                 << "true";
    QTest::newRow("confirm, Escape") << "confirm"
                                     << "Escape" << QString() << "JavaScript Confirm"
                                     << "false";
    QTest::newRow("confirm closed") << "confirm"
                                    << "close" << QString() << "JavaScript Confirm"
                                    << "false";
    QTest::newRow("prompt, default value") << "prompt"
                                           << "Return" << QString() << "JavaScript Prompt"
                                           << "suggested";
    QTest::newRow("prompt, typed value") << "prompt"
                                         << "Return"
                                         << "typed <i>value</i>"
                                         << "JavaScript Prompt"
                                         << "typed <i>value</i>";
    QTest::newRow("prompt, Escape") << "prompt"
                                    << "Escape"
                                    << "typed"
                                    << "JavaScript Prompt"
                                    << "null";
    QTest::newRow("prompt closed") << "prompt"
                                   << "close"
                                   << "typed"
                                   << "JavaScript Prompt"
                                   << "null";
}

// The boxes a page's script raises are the desktop's own: the window's frame art, whose style
// sheets have no selector, must not hide their text and buttons.
void TestWebPage::questionsLookLikeTheDesktops()
{
    QFETCH(QString, call);
    QFETCH(QString, answer);
    QFETCH(QString, typed);
    QFETCH(QString, title);
    QFETCH(QString, result);

    // As in the game: the launcher's window hidden, its game window shown, each with its sheet.
    QWidget launcher;
    launcher.setStyleSheet(QStringLiteral("background-image: url(:/images/bg1.png);"));
    QDialog window(&launcher);
    window.setStyleSheet(
        QStringLiteral("border-width: 34px 25px 4px 25px;\nborder-image: url(:/images/bg2.png) 34 25 4 25;"));
    auto* view = new WebView(&window);
    window.setGeometry(100, 80, 600, 400);
    view->setGeometry(30, 40, 540, 340);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy lastWindowClosed(qApp, SIGNAL(lastWindowClosed()));
    QSignalSpy finished(view, SIGNAL(loadFinished(bool)));
    view->loadUrl(m_site.url(QStringLiteral("/title.html")));
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, timeoutMs);

    // Another window of the program's, which a question of the page's must block as well.
    QWidget other;
    other.setGeometry(720, 80, 200, 200);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    PressCounter inWindow(view);
    PressCounter inOther(&other);

    // Markup and a shortcut mark, both shown as they are.
    const QString message =
        QStringLiteral("<b>x</b> & <u>y</u><img src=\"%1\">").arg(m_site.url(QStringLiteral("/owned")).toString());
    m_site.clearRequests();
    Player player(answer, typed, message, {&inWindow, &inOther});
    QVariant got;
    // A box left unanswered ends the loops below, and the row fails, rather than the whole run.
    QTimer unanswered;
    unanswered.setSingleShot(true);
    connect(&unanswered, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
    unanswered.start(timeoutMs);
    // Asked inside the program's event loop, where its rules for a last window closed apply.
    QTimer::singleShot(0, this, [&] {
        got = view->page()->mainFrame()->evaluateJavaScript(
            QStringLiteral("String(%1(%2, 'suggested'))").arg(call, QStringLiteral("'%1'").arg(message)));
        QTimer::singleShot(300, this, [] { QCoreApplication::exit(0); });
    });
    QCOMPARE(QCoreApplication::exec(), 0);

    QCOMPARE(got.toString(), result);
    QCOMPARE(player.questions.size(), 1);
    const Question& question = player.questions.first();
    QCOMPARE(question.title, title + QStringLiteral(" - 127.0.0.1"));
    QVERIFY(question.readsAsSent);
    QCOMPARE(question.format, Qt::PlainText);
    QCOMPARE(question.styleSheets, QStringList());
    QVERIFY(question.ownStyle);
    // Still a question about the window it came from: kept above it and placed over it.
    QCOMPARE(question.blockedWindows, 2);
    QVERIFY(question.applicationModal);
    QCOMPARE(question.transientParent, window.windowHandle());
    QVERIFY2((question.centre - window.frameGeometry().center()).manhattanLength() <= 2,
             qPrintable(QStringLiteral("box centred at %1,%2").arg(question.centre.x()).arg(question.centre.y())));
    QVERIFY(m_site.requestsTo(QStringLiteral("/owned")).isEmpty());
    // A box of its own is no window of the program's: closing it must not end the program, nor
    // close the game window it came from.
    QCOMPARE(lastWindowClosed.count(), 0);
    QVERIFY(window.isVisible());
    // Answered, the box blocks nothing any more.
    for (PressCounter* counter : {&inWindow, &inOther}) {
        const int before = counter->presses;
        counter->click();
        QCOMPARE(counter->presses, before + 1);
    }
}

QTEST_MAIN(TestWebPage)
#include "tst_webpage.moc"
