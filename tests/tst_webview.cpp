// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview.h"

#include "operatorsite.h"
#include "webpage.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWebElement>
#include <QWebFrame>
#include <QWindow>

namespace {
// Enough for a busy machine, and short enough that a fault shows as failed rows, not a CTest timeout.
const int timeoutMs = 5000;

// Records warnings and signals in one list, in the order they happen.
class EventLog
{
public:
    // Points the static handler at this log and chains to the handler that was installed before.
    // Since s_current is a single pointer, one EventLog should be alive at a time.
    EventLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&EventLog::handler);
    }
    // Restores the earlier handler before clearing s_current, so no message reaches handler while
    // s_current is null.
    ~EventLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    // Filled both by handler, with warnings, and by the tests' signal lambdas, so the relative
    // order of warnings and signals is kept.
    QStringList events;

    // Matches the text right after "warning: ". For example, prefix "Received finished" selects
    // "warning: Received finished signal while progress is still: 0 Url: ...".
    QStringList warnings(const QString& prefix) const
    {
        QStringList result;
        for (const QString& event : events) {
            if (event.startsWith(QStringLiteral("warning: ") + prefix))
                result.append(event);
        }
        return result;
    }

private:
    // Only warnings are recorded, but every message of any type is still handed to the previous
    // handler, so the test output keeps it.
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg)
            s_current->events.append(QStringLiteral("warning: ") + message);
        s_current->m_previous(type, context, message);
    }

    static EventLog* s_current;
    QtMessageHandler m_previous = nullptr;
};

EventLog* EventLog::s_current = nullptr;

// Builds the quoted QUrl("...") form that the expected warnings carry around a URL's display
// string.
QString debugText(const QUrl& url)
{
    return QStringLiteral("QUrl(\"") + url.toDisplayString() + QStringLiteral("\")");
}

// Clicks the centre of an element of a frame; the frame must be the main frame or one of its children.
void clickElement(WebView& view, QWebFrame* frame, const QString& selector)
{
    const QWebElement element = frame->findFirstElement(selector);
    QVERIFY2(!element.isNull(), qPrintable(selector));
    // Element geometry is relative to its own frame, so a child frame's offset inside the main
    // frame is added. Deeper frames need their parents' offsets as well.
    QPoint position = element.geometry().center();
    if (frame != view.page()->mainFrame())
        position += frame->geometry().topLeft();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, position);
}

// The spy is created before loadUrl so that a loadFinished emitted during the call is still
// counted; the count check skips waiting in that case, because wait only catches later emissions.
// Returns false if no finish arrives within timeoutMs.
bool loadAndWait(WebView& view, const QUrl& url)
{
    QSignalSpy finished(&view, SIGNAL(loadFinished(bool)));
    view.loadUrl(url);
    return finished.count() > 0 || finished.wait(timeoutMs);
}

// Counts context menu events reaching the filtered object without consuming them, since returning
// false lets the object still handle each one.
class ContextMenuCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ContextMenu)
            ++count;
        return false;
    }
};

// Looks at every widget in the application, so a menu opened as a separate top-level popup is
// found too.
int visibleMenus()
{
    int count = 0;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (qobject_cast<QMenu*>(widget) && widget->isVisible())
            ++count;
    }
    return count;
}

// A window around a view that notices context menu events that reach it.
class Window : public QWidget
{
public:
    Window()
    {
        auto* layout = new QVBoxLayout(this);
        // With no margins the view fills the whole window.
        layout->setContentsMargins(0, 0, 0, 0);
        view = new WebView(this);
        layout->addWidget(view);
        resize(640, 480);
    }

    WebView* view;
    int contextMenus = 0;

protected:
    // Reached only when the view leaves a context menu event unaccepted and it propagates to this
    // parent.
    void contextMenuEvent(QContextMenuEvent*) override
    {
        ++contextMenus;
    }
};
} // namespace

class TestWebView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void delegatedLinkClick_data();
    void delegatedLinkClick();
    void subFrameNavigationIsNotRecorded();
    void finishedLoads();
    void interruptedLoad();
    void url_data();
    void url();
    void noContextMenu();
    void statusBarText();

private:
    // Serves every page these tests load; initTestCase stops the run early if it is not up.
    OperatorSite m_site;
};

void TestWebView::initTestCase()
{
    QVERIFY(m_site.isRunning());
}

void TestWebView::delegatedLinkClick_data()
{
    // Each row names a link id on links.html and the URL that link points to: the same site,
    // another host, another scheme and a custom scheme.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QUrl>("target");

    QTest::newRow("same site") << "follow" << m_site.url(QStringLiteral("/title.html"));
    QTest::newRow("outside") << "outside" << QUrl(QStringLiteral("http://www.ashkarun.test/news"));
    QTest::newRow("ftp") << "ftp" << QUrl(QStringLiteral("ftp://ftp.ashkarun.test/file.txt"));
    QTest::newRow("custom scheme") << "custom" << QUrl(QStringLiteral("ashkarun-test:open"));
}

void TestWebView::delegatedLinkClick()
{
    QFETCH(QString, id);
    QFETCH(QUrl, target);

    Window window;
    WebView& view = *window.view;
    // With every link delegated, a click makes the page emit linkClicked instead of navigating.
    view.page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    window.show();
    const QUrl links = m_site.url(QStringLiteral("/links.html"));
    // The page is loaded before the log exists, so the events of this first load are not recorded.
    QVERIFY(loadAndWait(view, links));

    EventLog log;
    connect(qobject_cast<WebPage*>(view.page()), &WebPage::loadingUrl, this,
            [&log](const QUrl& url) { log.events.append(QStringLiteral("loadingUrl ") + url.toString()); });
    connect(&view, &QWebView::urlChanged, this,
            [&log](const QUrl& url) { log.events.append(QStringLiteral("urlChanged ") + url.toString()); });
    connect(&view, &QWebView::linkClicked, this,
            [&log](const QUrl& url) { log.events.append(QStringLiteral("linkClicked ") + url.toString()); });
    QSignalSpy started(&view, SIGNAL(loadStarted()));

    clickElement(view, view.page()->mainFrame(), QLatin1Char('#') + id);
    // Waits until linkClicked is the newest entry, so the whole sequence before it can be compared
    // at once.
    QTRY_VERIFY_WITH_TIMEOUT(!log.events.isEmpty() && log.events.last().startsWith(QLatin1String("linkClicked")),
                             timeoutMs);

    // The view's relay on loadingUrl was connected first, so its urlChanged reaches us first.
    const QStringList expected {
        QStringLiteral("warning: acceptNavigationRequest loading Url: ") + debugText(target),
        QStringLiteral("urlChanged ") + target.toString(),
        QStringLiteral("loadingUrl ") + target.toString(),
        QStringLiteral("linkClicked ") + target.toString(),
    };
    QCOMPARE(log.events, expected);

    // The view stays where it was.
    QCoreApplication::processEvents();
    // No load started and the URL is unchanged, so the delegated click did not navigate.
    QCOMPARE(started.count(), 0);
    QCOMPARE(view.url(), links);
}

void TestWebView::subFrameNavigationIsNotRecorded()
{
    Window window;
    WebView& view = *window.view;
    window.show();

    EventLog log;
    connect(qobject_cast<WebPage*>(view.page()), &WebPage::loadingUrl, this,
            [&log](const QUrl& url) { log.events.append(QStringLiteral("loadingUrl ") + url.toString()); });

    // Loading the frames navigates two sub-frames as well; only the main frame is recorded.
    const QUrl frames = m_site.url(QStringLiteral("/frames.html"));
    QVERIFY(loadAndWait(view, frames));
    // Only one acceptNavigationRequest warning and one loadingUrl are expected, both for the main
    // frame's URL.
    QCOMPARE(log.warnings(QStringLiteral("acceptNavigationRequest")),
             QStringList {QStringLiteral("warning: acceptNavigationRequest loading Url: ") + debugText(frames)});
    QCOMPARE(log.events.filter(QStringLiteral("loadingUrl")),
             QStringList {QStringLiteral("loadingUrl ") + frames.toString()});

    // A delegated click inside the inner frame is still delegated, but not recorded.
    QWebFrame* middle = view.page()->mainFrame()->childFrames().value(0);
    // value(0) returns null when there is no child frame, which QVERIFY turns into a failure.
    QVERIFY(middle);
    QWebFrame* inner = middle->childFrames().value(0);
    QVERIFY(inner);
    view.page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    log.events.clear();
    QSignalSpy clicked(&view, SIGNAL(linkClicked(QUrl)));
    const QWebElement link = inner->findFirstElement(QStringLiteral("#follow"));
    QVERIFY(!link.isNull());
    // Both frame offsets are added by hand because clickElement handles only one level of nesting.
    const QPoint position = link.geometry().center() + inner->geometry().topLeft() + middle->geometry().topLeft();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, position);
    QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 1, timeoutMs);
    QCOMPARE(clicked.at(0).at(0).toUrl(), m_site.url(QStringLiteral("/title.html")));
    // Neither the warning nor loadingUrl appears for a navigation requested inside a sub-frame.
    QCOMPARE(log.events, QStringList());
}

void TestWebView::finishedLoads()
{
    WebView view;
    EventLog log;
    connect(&view, &QWebView::titleChanged, this,
            [&log](const QString& title) { log.events.append(QStringLiteral("title ") + title); });
    connect(&view, &QWebView::loadFinished, this,
            [&log](bool ok) { log.events.append(QStringLiteral("finished ") + QString::number(ok)); });

    // Twice the same page: the title is announced again after each load, even unchanged.
    const QUrl url = m_site.url(QStringLiteral("/title.html"));
    for (int i = 0; i < 2; ++i) {
        log.events.clear();
        QVERIFY(loadAndWait(view, url));
        QCOMPARE(log.events.filter(QStringLiteral("finished")).size(), 1);
        // Makes sure there are two entries before taking the last two.
        QVERIFY2(log.events.size() >= 2, qPrintable(log.events.join(QLatin1Char('\n'))));
        QCOMPARE(log.events.mid(log.events.size() - 2),
                 (QStringList {QStringLiteral("title Ashkarun known title"), QStringLiteral("finished 1")}));
        QCOMPARE(log.warnings(QStringLiteral("Received finished")), QStringList());
    }

    // A finished signal right after a complete load finds the progress reset.
    log.events.clear();
    // Emits through the QWebView base signal to simulate a stray finished signal. The expected
    // warning reports progress 0 because the previous complete load reset it. The title is
    // announced again before the finished record.
    emit static_cast<QWebView&>(view).loadFinished(true);
    QCOMPARE(log.events,
             (QStringList {QStringLiteral("warning: Received finished signal while progress is still: 0 Url: ")
                               + debugText(url),
                           QStringLiteral("title Ashkarun known title"), QStringLiteral("finished 1")}));
}

void TestWebView::interruptedLoad()
{
    WebView view;
    EventLog log;
    connect(&view, &QWebView::loadProgress, this,
            [&log](int progress) { log.events.append(QStringLiteral("progress ") + QString::number(progress)); });
    connect(&view, &QWebView::titleChanged, this,
            [&log](const QString& title) { log.events.append(QStringLiteral("title ") + title); });
    QSignalSpy started(&view, SIGNAL(loadStarted()));
    QSignalSpy finished(&view, SIGNAL(loadFinished(bool)));

    // A ten second delay keeps the page from finishing on its own within timeoutMs, so the finish
    // comes from stop().
    const QUrl slow = m_site.url(QStringLiteral("/slow.html?delay=10000"));
    view.loadUrl(slow);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, timeoutMs);
    view.stop();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, timeoutMs);
    // An interrupted load reports failure.
    QCOMPARE(finished.at(0).at(0).toBool(), false);

    // The warning carries the progress reached before the end, and the page never committed,
    // so the URL is the one asked for.
    const int warningAt = log.events.indexOf(QRegularExpression(QStringLiteral("^warning: Received finished.*")));
    QVERIFY2(warningAt >= 0, qPrintable(log.events.join(QLatin1Char('\n'))));
    const QStringList progressBefore =
        log.events.mid(0, warningAt).filter(QRegularExpression(QStringLiteral("^progress ")));
    // mid(9) strips "progress ", so "progress 42" gives "42". With no progress before the warning,
    // the expected value is 0.
    const QString reached = progressBefore.isEmpty() ? QStringLiteral("0") : progressBefore.last().mid(9);
    QVERIFY(reached != QLatin1String("100"));
    QCOMPARE(log.events.at(warningAt),
             QStringLiteral("warning: Received finished signal while progress is still: ") + reached
                 + QStringLiteral(" Url: ") + debugText(slow));
    // value returns an empty string if the warning was the last entry, which makes the comparison
    // fail instead of going out of range.
    QCOMPARE(log.events.value(warningAt + 1), QStringLiteral("title ") + view.title());
}

void TestWebView::url_data()
{
    QTest::addColumn<bool>("throughLoadUrl");
    QTest::newRow("loadUrl") << true;
    QTest::newRow("plain load") << false;
}

void TestWebView::url()
{
    QFETCH(bool, throughLoadUrl);

    WebView view;
    // A new view has no URL.
    QCOMPARE(view.url(), QUrl());

    const QUrl slow = m_site.url(QStringLiteral("/slow.html?delay=1000"));
    QSignalSpy finished(&view, SIGNAL(loadFinished(bool)));
    // Only loadUrl makes the view remember the URL before the page commits. A plain load leaves
    // url() empty until then.
    if (throughLoadUrl)
        view.loadUrl(slow);
    else
        view.load(slow);
    QCOMPARE(view.url(), throughLoadUrl ? slow : QUrl());

    // After the page commits, both paths report the loaded URL.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, timeoutMs);
    QCOMPARE(view.url(), slow);

    // Once the page has a URL, it wins over the remembered one.
    const QUrl title = m_site.url(QStringLiteral("/title.html"));
    view.load(title);
    // The spy kept its first entry, so the second finish brings the count to 2.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, timeoutMs);
    QCOMPARE(view.url(), title);
}

void TestWebView::noContextMenu()
{
    Window window;
    WebView& view = *window.view;
    window.show();
    // The window must be exposed before a click through the window system can be delivered to it.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(loadAndWait(view, m_site.url(QStringLiteral("/title.html"))));

    // A real right-click, through the window system.
    ContextMenuCounter reached;
    view.installEventFilter(&reached);
    const QPoint inside = view.mapTo(&window, view.rect().center());
    // Clicking the window handle lets the platform produce the context menu event, as a real
    // right-click would.
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, inside);
    QTRY_COMPARE_WITH_TIMEOUT(reached.count, 1, timeoutMs);
    // Lets any menu the click might have opened become visible before counting.
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QCOMPARE(visibleMenus(), 0);
    QCOMPARE(window.contextMenus, 0);

    // The event stays accepted, so it does not travel on to the window.
    QContextMenuEvent event(QContextMenuEvent::Mouse, view.rect().center(), view.mapToGlobal(view.rect().center()));
    QApplication::sendEvent(&view, &event);
    QVERIFY(event.isAccepted());
    QCOMPARE(window.contextMenus, 0);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QCOMPARE(visibleMenus(), 0);
}

void TestWebView::statusBarText()
{
    WebView view;
    // Starts empty before any page has set a status.
    QCOMPARE(view.lastStatusBarText(), QString());

    // Setting window.status from script changes the page's status bar message, which the view
    // keeps as its last text.
    view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.status = 'Loading the realm';"));
    QTRY_COMPARE_WITH_TIMEOUT(view.lastStatusBarText(), QStringLiteral("Loading the realm"), timeoutMs);

    // An empty message replaces the last one as well.
    view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.status = '';"));
    // An empty status does not keep the previous text.
    QTRY_COMPARE_WITH_TIMEOUT(view.lastStatusBarText(), QString(), timeoutMs);
}

// QTEST_MAIN creates the application object these widget tests need. The moc include supplies the
// meta-object code for the Q_OBJECT class defined in this file.
QTEST_MAIN(TestWebView)
#include "tst_webview.moc"
