// SPDX-License-Identifier: GPL-3.0-or-later
#include "browserrecorder.h"
#include "gamedialog.h"
#include "operatorsite.h"
#include "webview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWindow>

#include <algorithm>

namespace {

// The seven buttons in the order their on_*_clicked slots are declared; form compares this exact
// list against the dialog's meta-object.
const QStringList buttonNames = {
    QStringLiteral("btnPay"), QStringLiteral("btnOfficalWeb"), QStringLiteral("btnForum"), QStringLiteral("btnRefresh"),
    QStringLiteral("btnMin"), QStringLiteral("btnMax"),        QStringLiteral("btnClose")};

// Base address for pages set with setHtml, so relative lookups and the view's url name this game
// page.
const QUrl gameBase(QStringLiteral("http://game.ashkarun.test/game.html"));

// The operator's getURL as the game page defines it.
const QString getUrlScript =
    QStringLiteral("<script>function getURL(key) { return { payurl: 'http://pay.ashkarun.test/', tevqurl: "
                   "'https://www.ashkarun.test/', bbsurl: 'http://bbs.ashkarun.test/' }[key] || ''; }</script>");

// Builds the one-line form of a button sheet, three rules joined by 34 spaces. Each rule has 52,
// 58 and 60 characters for a four-character set such as "btn2", so the whole is 170 + 2 × 34 =
// 238, the size maximiseToggle checks.
QString oneLineSheet(const QString& set)
{
    const QString gap(34, QLatin1Char(' '));
    return QStringLiteral("QPushButton{border-image: url(:/images/%1_n.png);}").arg(set) + gap
        + QStringLiteral("QPushButton:hover{border-image: url(:/images/%1_o.png);}").arg(set) + gap
        + QStringLiteral("QPushButton:pressed{border-image: url(:/images/%1_d.png);}").arg(set);
}

// Asserts rather than fails, since every name used is one the dialog always creates.
QPushButton* button(const GameDialog& dialog, const QString& name)
{
    auto* b = dialog.findChild<QPushButton*>(name);
    Q_ASSERT(b);
    return b;
}

// The dialog holds one WebView; findChild gives the first one found.
WebView* viewOf(const GameDialog& dialog)
{
    auto* view = dialog.findChild<WebView*>();
    Q_ASSERT(view);
    return view;
}

// The spy is made before setHtml so that a loadFinished emitted during the call is not missed;
// only otherwise does it wait, up to 10 s.
bool setPage(GameDialog& dialog, const QString& html)
{
    WebView* view = viewOf(dialog);
    QSignalSpy finished(view, SIGNAL(loadFinished(bool)));
    view->setHtml(html, gameBase);
    return !finished.isEmpty() || finished.wait(10000);
}

// Sends one mouse event at a global position, the way the window system delivers it.
void mouse(GameDialog& dialog, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
           Qt::MouseButtons buttons)
{
    // sendEvent hands the event to the dialog directly, so points outside the window, as in
    // moveKeepsGrabbedPoint, still arrive.
    QMouseEvent event(type, dialog.mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &event);
    // Lets work posted by the handler run before the caller checks geometry or cursor.
    QCoreApplication::processEvents();
}

// A move with no button down, which the dialog uses to choose its cursor shape.
void hover(GameDialog& dialog, const QPoint& global)
{
    mouse(dialog, QEvent::MouseMove, global, Qt::NoButton, Qt::NoButton);
}

// Hover, press the left button, drag through the points, release at the last one.
void leftDrag(GameDialog& dialog, const QPoint& from, const QList<QPoint>& to)
{
    // The first hover matters: it sets the cursor shape, which decides whether the press moves or
    // resizes.
    hover(dialog, from);
    mouse(dialog, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (const QPoint& p : to) {
        mouse(dialog, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
    }
    // With no points to move through, the release lands where the press was.
    mouse(dialog, QEvent::MouseButtonRelease, to.isEmpty() ? from : to.last(), Qt::LeftButton, Qt::NoButton);
}

// Answers the questions a page asks ("JavaScript Confirm") as the player would, by key through the
// box's window: Return takes the default OK, Escape cancels. Keeps what was asked.
class PlayerAnswers : public QObject
{
public:
    // Polls every 20 ms, because the confirmation box runs its own event loop and the test cannot
    // answer from its own code while it is open.
    explicit PlayerAnswers(QMessageBox::StandardButton answer)
        : answer(answer)
    {
        startTimer(20);
    }

    // Public so that a test can change the answer between two questions, as closedGameStops does.
    QMessageBox::StandardButton answer;
    // Each box's text, once per box answered, in the order they came.
    QStringList questions;

protected:
    void timerEvent(QTimerEvent*) override
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Waits until a message box is modal, shown and has a native window to receive the key.
        if (!box || !box->isVisible() || !box->windowHandle())
            return;
        questions << box->text();
        // Return takes the box's default button, Escape its cancel button.
        QTest::keyClick(box->windowHandle(), answer == QMessageBox::Ok ? Qt::Key_Return : Qt::Key_Escape);
    }
};

} // namespace

class TestGameDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void buttonSheets_data();
    void buttonSheets();
    void sheetImagesExist();
    void looksTheSameWhenShownLater();
    void titleRow();
    void buttonsReachTheirSlots_data();
    void buttonsReachTheirSlots();
    void pageButtonAnswers_data();
    void pageButtonAnswers();
    void titleFollowsPage();
    void routing_data();
    void routing();
    void clickedLinkLeavesPage();
    void refreshReloadsCurrentPage();
    void maximiseToggle();
    void closedGameStops_data();
    void closedGameStops();

    void bands_data();
    void bands();
    void overlappingBands();
    void moveKeepsGrabbedPoint();
    void resize_data();
    void resize();
    void leftStopsAboveMinimumWidth();
    void topStopsAboveMinimumHeight();
    void bottomLeftSlidesAtMinimumWidth();
    void otherButtonsChangeNothing();
    void arrowAfterRelease();
    void hideEndsDragOrResize_data();
    void hideEndsDragOrResize();

private:
    GameDialog* newDialog();
    GameDialog* shownDialog(const QRect& geometry);

    // Records the addresses the dialog hands to the system browser; tests compare its opened list.
    BrowserRecorder m_browser {{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"),
                                QStringLiteral("file"), QStringLiteral("ashkarun-test")}};
    // Shared by every dialog of the test case, so no page reaches the network.
    QNetworkAccessManager* m_deadEnd = nullptr;
    // The dialog of the current test function, deleted by cleanup.
    GameDialog* m_dialog = nullptr;
};

void TestGameDialog::initTestCase()
{
    // Game pages here never reach the network: every request ends at a closed local port.
    m_deadEnd = new QNetworkAccessManager(this);
    // Port 1 on the loopback address is closed, so every request through this proxy fails at once.
    m_deadEnd->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 1));
}

void TestGameDialog::init()
{
    // Each test function checks only the addresses it caused.
    m_browser.opened.clear();
}

void TestGameDialog::cleanup()
{
    // Deleting the dialog between functions gives each function a new dialog and stops its page.
    delete m_dialog;
    m_dialog = nullptr;
}

GameDialog* TestGameDialog::newDialog()
{
    // Stored so that cleanup deletes it even when the test fails midway.
    m_dialog = new GameDialog;
    // Applied before any page is set, so nothing the page loads leaves the machine.
    viewOf(*m_dialog)->page()->setNetworkAccessManager(m_deadEnd);
    return m_dialog;
}

GameDialog* TestGameDialog::shownDialog(const QRect& geometry)
{
    // Sets the geometry before show, so the window appears at the requested place and size.
    GameDialog* dialog = newDialog();
    dialog->setGeometry(geometry);
    dialog->show();
    // Only warns when exposure times out, so tests of layout and events still run where the window
    // system is slow.
    if (!QTest::qWaitForWindowExposed(dialog)) {
        qWarning("game window not exposed");
    }
    return dialog;
}

void TestGameDialog::form()
{
    GameDialog& dialog = *newDialog();
    QCOMPARE(dialog.objectName(), QStringLiteral("GameDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Ashkarun"));
    // The dialog starts at its minimum size, 800 × 600.
    QCOMPARE(dialog.size(), QSize(800, 600));
    QCOMPARE(dialog.minimumSize(), QSize(800, 600));
    QVERIFY(!dialog.windowIcon().availableSizes().isEmpty());
    QVERIFY(dialog.isWindow());
    // Frameless, so the dialog draws its own title row and handles moving and resizing itself,
    // which the band tests below check.
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(dialog.windowType(), Qt::Window);
    QVERIFY(dialog.hasMouseTracking());
    // A border image sliced 34, 25, 4 and 25 pixels from top, right, bottom and left.
    QCOMPARE(dialog.styleSheet(),
             QStringLiteral("border-width: 34px 25px 4px 25px;\nborder-image: url(:/images/bg2.png) 34 25 4 25;"));

    auto* label = dialog.findChild<QLabel*>(QStringLiteral("labelArea"));
    QVERIFY(label);
    QCOMPARE(label->text(),
             QStringLiteral("<html><head/><body><p align=\"center\"><span style=\" color:#ffaa7f;\">"
                            "Ashkarun1\u533a</span></p></body></html>"));
    // The buttons show their look through the style sheet, not through their text, which stays the
    // placeholder.
    for (const QString& name : buttonNames) {
        QCOMPARE(button(dialog, name)->text(), QStringLiteral("PushButton"));
        QCOMPARE(button(dialog, name)->layoutDirection(), Qt::LeftToRight);
    }

    // The view comes last in the top-level layout, below the title row, and links are delegated.
    auto* top = qobject_cast<QVBoxLayout*>(dialog.layout());
    QVERIFY(top);
    QCOMPARE(top->objectName(), QStringLiteral("verticalLayout"));
    // Two items: the title row layout, then the view.
    QCOMPARE(top->count(), 2);
    QCOMPARE(top->itemAt(0)->layout()->objectName(), QStringLiteral("horizontalLayout_3"));
    QCOMPARE(top->itemAt(1)->widget(), viewOf(dialog));
    // DelegateAllLinks means every clicked link arrives as linkClicked, which the dialog routes
    // itself instead of letting the page follow it.
    QCOMPARE(viewOf(dialog)->page()->linkDelegationPolicy(), QWebPage::DelegateAllLinks);

    // Every on_*_clicked slot has its button, and only buttons have such slots.
    const QMetaObject* meta = dialog.metaObject();
    QStringList slotted;
    // Starts at methodOffset so that only methods declared by the dialog's own class are looked
    // at.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QString method = QString::fromLatin1(meta->method(i).name());
        if (method.startsWith(QLatin1String("on_"))) {
            QVERIFY(method.endsWith(QLatin1String("_clicked")));
            // Strips the 3 characters of "on_" and the 8 of "_clicked": "on_btnPay_clicked" gives
            // "btnPay".
            slotted << method.mid(3, method.size() - 3 - 8);
        }
    }
    // Comparing lists also checks the order, so the slots must be declared in the order of
    // buttonNames.
    QCOMPARE(slotted, buttonNames);
}

// Each button has its own set of normal, hover and pressed images.
void TestGameDialog::buttonSheets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("set");
    QTest::newRow("recharge") << "btnPay"
                              << "btn7";
    QTest::newRow("official site") << "btnOfficalWeb"
                                   << "btn6";
    QTest::newRow("forum") << "btnForum"
                           << "btn5";
    QTest::newRow("refresh") << "btnRefresh"
                             << "btn4";
    QTest::newRow("minimise") << "btnMin"
                              << "btn3";
    // btnMax first shows the btn2 set; maximiseToggle shows it switching to btn8 at normal size.
    QTest::newRow("maximise starts as restore") << "btnMax"
                                                << "btn2";
    QTest::newRow("close") << "btnClose"
                           << "btn1";
}

void TestGameDialog::buttonSheets()
{
    QFETCH(QString, name);
    QFETCH(QString, set);
    GameDialog& dialog = *newDialog();
    // The sheet has a line break only after its first rule, so its text differs from
    // oneLineSheet's.
    const QString expected = QStringLiteral("QPushButton{border-image: url(:/images/%1_n.png);}\n"
                                            "QPushButton:hover{border-image: url(:/images/%1_o.png);}"
                                            "QPushButton:pressed{border-image: url(:/images/%1_d.png);}")
                                 .arg(set);
    QCOMPARE(button(dialog, name)->styleSheet(), expected);
}

void TestGameDialog::sheetImagesExist()
{
    GameDialog& dialog = *newDialog();
    // The btn8 sheet is used by the maximise button only after a toggle, so it is added here to
    // have its images checked too.
    QStringList sheets {dialog.styleSheet(), oneLineSheet(QStringLiteral("btn8"))};
    for (const QWidget* child : dialog.findChildren<QWidget*>()) {
        sheets << child->styleSheet();
    }
    // Captures the resource path inside url(), up to the closing parenthesis.
    const QRegularExpression image(QStringLiteral("url\\((:/images/[^)]+)\\)"));
    int found = 0;
    for (const QString& sheet : qAsConst(sheets)) {
        auto it = image.globalMatch(sheet);
        while (it.hasNext()) {
            const QString path = it.next().captured(1);
            QVERIFY2(QFile::exists(path), qPrintable(path));
            ++found;
        }
    }
    // The dialog's sheet has one image, the seven buttons three each and the btn8 sheet three,
    // which makes 25; the remaining one comes from another child's sheet, and the count catches an
    // image reference added or lost.
    QCOMPARE(found, 1 + 1 + 7 * 3 + 3);
}

void TestGameDialog::looksTheSameWhenShownLater()
{
    // The launcher builds the game window at start but shows it only when the game starts.
    auto look = [](GameDialog& dialog) {
        // Same geometry for both dialogs, so the grabs can be compared pixel by pixel.
        dialog.setGeometry(0, 0, 800, 600);
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            qWarning("game window not exposed");
        // grab renders the widget into a pixmap; the image is taken before hide so the dialog is
        // still laid out for display.
        const QImage image = dialog.grab().toImage();
        dialog.hide();
        return image;
    };
    // Polished at once, as the reference look.
    GameDialog& polishedAtOnce = *newDialog();
    polishedAtOnce.ensurePolished();
    const QImage reference = look(polishedAtOnce);

    // Built and left unshown while events run, then shown later, as the launcher does.
    GameDialog later;
    viewOf(later)->page()->setNetworkAccessManager(m_deadEnd);
    // Runs events posted at construction, such as polish requests, before the first show.
    QCoreApplication::processEvents();
    QCOMPARE(look(later), reference);
}

void TestGameDialog::titleRow()
{
    GameDialog& dialog = *shownDialog(QRect(0, 0, 800, 600));
    auto* row = dialog.findChild<QHBoxLayout*>(QStringLiteral("horizontalLayout_3"));
    QVERIFY(row);
    // Five items: the icon widget, the label, an expanding spacer, a box with the three page
    // buttons, a fixed spacer; the order list below reaches into the box for those buttons.
    QCOMPARE(row->count(), 5);
    QSpacerItem* expanding = row->itemAt(1)->spacerItem();
    QSpacerItem* fixed = row->itemAt(3)->spacerItem();
    QVERIFY(expanding && fixed);

    // Asserts because each name is an object the dialog's form always has.
    const auto geometryOf = [&](const QString& name) {
        auto* w = dialog.findChild<QWidget*>(name);
        Q_ASSERT(w);
        return w->geometry();
    };
    // Run once at 800 wide and once at 1280, so the sizes checked here must not depend on the
    // width.
    const auto check = [&] {
        // Left to right, on one row, with the gaps the layouts give.
        const QList<QRect> order {geometryOf(QStringLiteral("widget")),
                                  geometryOf(QStringLiteral("labelArea")),
                                  expanding->geometry(),
                                  geometryOf(QStringLiteral("btnPay")),
                                  geometryOf(QStringLiteral("btnOfficalWeb")),
                                  geometryOf(QStringLiteral("btnForum")),
                                  fixed->geometry(),
                                  geometryOf(QStringLiteral("btnRefresh")),
                                  geometryOf(QStringLiteral("btnMin")),
                                  geometryOf(QStringLiteral("btnMax")),
                                  geometryOf(QStringLiteral("btnClose"))};
        // Each item starts right of where the previous one ends, so nothing overlaps or wraps.
        for (int i = 1; i < order.size(); ++i) {
            QVERIFY2(order.at(i).left() > order.at(i - 1).right(), qPrintable(QString::number(i)));
        }
        // The icon widget and label have fixed sizes.
        QCOMPARE(order.at(0).size(), QSize(83, 26));
        QCOMPARE(order.at(1).size(), QSize(110, 26));
        // right() is the last pixel, so a gap of 2 means two free pixels between icon and label.
        QCOMPARE(order.at(1).left() - order.at(0).right() - 1, 2);
        for (int i = 3; i <= 5; ++i) {
            QVERIFY(order.at(i).width() <= 51 && order.at(i).height() <= 24);
        }
        // The three page buttons are at most 51 × 24 and 8 pixels apart.
        QCOMPARE(order.at(4).left() - order.at(3).right() - 1, 8);
        QCOMPARE(order.at(5).left() - order.at(4).right() - 1, 8);
        // The fixed spacer is 40 wide; the four window buttons after it touch each other.
        QCOMPARE(order.at(6).width(), 40);
        for (int i = 7; i <= 10; ++i) {
            QCOMPARE(order.at(i).size(), QSize(25, 24));
        }
        QCOMPARE(order.at(8).left(), order.at(7).right() + 1);
        QCOMPARE(order.at(10).left(), order.at(9).right() + 1);
        // The row ends 4 + 7 pixels before the window's right edge, the view fills the rest below.
        QCOMPARE(order.at(10).right(), dialog.width() - 1 - 4 - 7);
        // The row starts 4 pixels in, matching the view's 4-pixel margins on the left, right and
        // bottom.
        QCOMPARE(order.at(0).left(), 4);
        const QRect view = viewOf(dialog)->geometry();
        QCOMPARE(view.left(), 4);
        QCOMPARE(view.right(), dialog.width() - 1 - 4);
        QCOMPARE(view.bottom(), dialog.height() - 1 - 4);
    };

    check();
    // A failed QCOMPARE inside the lambda returns only from the lambda, so the test stops here on
    // its own.
    if (QTest::currentTestFailed()) {
        return;
    }
    // Sizes at 800 wide, compared after the resize.
    const int spacerWidth = expanding->geometry().width();
    const QRect pay = geometryOf(QStringLiteral("btnPay"));

    dialog.resize(1280, 720);
    // The resize is laid out through events, so the test waits until the layout has the new width.
    QTRY_COMPARE(dialog.layout()->geometry().width(), 1280);
    check();
    // Only the expanding spacer grows: 1280 − 800 = 480 pixels, all of them its own, while the
    // buttons keep their sizes.
    QCOMPARE(expanding->geometry().width(), spacerWidth + 480);
    QCOMPARE(geometryOf(QStringLiteral("btnPay")).size(), pay.size());
}

void TestGameDialog::buttonsReachTheirSlots_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<int>("loads"); // page loads started
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("visible");

    // Each row is a button, the address it opens in the browser, the page loads it starts, the
    // window state it leaves and whether the window stays visible.
    QTest::newRow("btnPay") << "btnPay"
                            << "http://pay.ashkarun.test/" << 0 << int(Qt::WindowNoState) << true;
    QTest::newRow("btnOfficalWeb") << "btnOfficalWeb"
                                   << "https://www.ashkarun.test/" << 0 << int(Qt::WindowNoState) << true;
    QTest::newRow("btnForum") << "btnForum"
                              << "http://bbs.ashkarun.test/" << 0 << int(Qt::WindowNoState) << true;
    // Refresh starts one page load and opens nothing.
    QTest::newRow("btnRefresh") << "btnRefresh" << QString() << 1 << int(Qt::WindowNoState) << true;
    // Minimise and maximise change the state only; the window stays visible, as seen by isVisible.
    QTest::newRow("btnMin") << "btnMin" << QString() << 0 << int(Qt::WindowMinimized) << true;
    QTest::newRow("btnMax") << "btnMax" << QString() << 0 << int(Qt::WindowMaximized) << true;
    // Closing blanks the page.
    QTest::newRow("btnClose") << "btnClose" << QString() << 1 << int(Qt::WindowNoState) << false;
}

void TestGameDialog::buttonsReachTheirSlots()
{
    QFETCH(QString, name);
    QFETCH(QString, opened);
    QFETCH(int, loads);
    QFETCH(int, state);
    QFETCH(bool, visible);

    GameDialog& dialog = *shownDialog(QRect(0, 0, 800, 600));
    // The page defines getURL, which the three page buttons call for their address.
    QVERIFY(setPage(dialog, QStringLiteral("<html><head>%1</head><body>game</body></html>").arg(getUrlScript)));
    // Made after setPage, so only loads started by the click are counted.
    QSignalSpy started(viewOf(dialog), SIGNAL(loadStarted()));

    QTest::mouseClick(button(dialog, name), Qt::LeftButton);

    // The browser receives exactly the one address returned by getURL for that button, or nothing.
    QCOMPARE(m_browser.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl> {QUrl(opened)});
    QCOMPARE(started.count(), loads);
    QCOMPARE(int(dialog.windowState()), state);
    QCOMPARE(dialog.isVisible(), visible);
}

void TestGameDialog::pageButtonAnswers_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("warning");

    QTest::newRow("http") << "function getURL(k) { return 'http://pay.ashkarun.test/?k=' + k; }"
                          << "http://pay.ashkarun.test/?k=payurl" << QString();
    // The address returned in upper case reaches the browser with a lower-case scheme.
    QTest::newRow("upper-case https") << "function getURL(k) { return 'HTTPS://pay.ashkarun.test/'; }"
                                      << "https://pay.ashkarun.test/" << QString();
    // Without getURL, or when it returns nothing, the button opens nothing and logs no warning.
    QTest::newRow("no getURL") << "" << QString() << QString();
    QTest::newRow("getURL returns nothing") << "function getURL(k) { }" << QString() << QString();
    // Schemes other than http and https are refused with a warning naming the scheme, even though
    // the recorder would accept file and this custom scheme.
    QTest::newRow("file") << "function getURL(k) { return 'file:///etc/passwd'; }" << QString() << "scheme \"file\"";
    QTest::newRow("custom scheme") << "function getURL(k) { return 'ashkarun-test:open'; }" << QString()
                                   << "scheme \"ashkarun-test\"";
    // A bare host name parses as a relative address with an empty scheme and is refused as well.
    QTest::newRow("no scheme") << "function getURL(k) { return 'www.ashkarun.test'; }" << QString() << "scheme \"\"";
    // An unbalanced bracket makes the address invalid; it is refused with its own warning.
    QTest::newRow("invalid http address")
        << "function getURL(k) { return 'http://[pay'; }" << QString() << "invalid address";
}

void TestGameDialog::pageButtonAnswers()
{
    QFETCH(QString, script);
    QFETCH(QString, opened);
    QFETCH(QString, warning);

    GameDialog& dialog = *newDialog();
    QVERIFY(setPage(dialog, QStringLiteral("<html><head><script>%1</script></head><body></body></html>").arg(script)));
    // ignoreMessage makes the expected warning pass and fails the test if it never comes.
    if (!warning.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    }
    QTest::mouseClick(button(dialog, QStringLiteral("btnPay")), Qt::LeftButton);
    // Only a well-formed http or https address reaches the browser.
    QCOMPARE(m_browser.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl> {QUrl(opened)});
}

void TestGameDialog::titleFollowsPage()
{
    GameDialog& dialog = *newDialog();
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("labelArea"));
    // Converts the label's rich text to plain text, so the checks see what the player reads, not
    // the markup around it.
    const auto shown = [label] {
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    };
    // Before any page, the label shows its built-in text.
    QCOMPARE(shown(), QStringLiteral("Ashkarun1\u533a"));

    QVERIFY(setPage(dialog, QStringLiteral("<html><head><title>Gate of Ashkarun</title></head></html>")));
    QCOMPARE(shown(), QStringLiteral("Gate of Ashkarun"));
    // The title replaces only the text; the label keeps its colour markup.
    QVERIFY(label->text().contains(QLatin1String("#ffaa7f")));
    // A title is text, never markup.
    QVERIFY(setPage(dialog,
                    QStringLiteral("<html><head><title>Fight &lt;b&gt;Boss&lt;/b&gt; &amp; co</title></head></html>")));
    // The title's entities are decoded by the page and then shown literally, so "<b>" appears as
    // characters and not as bold text.
    QCOMPARE(shown(), QStringLiteral("Fight <b>Boss</b> & co"));
    QVERIFY(setPage(dialog, QStringLiteral("<html><body>untitled</body></html>")));
    // A page without a title empties the label instead of keeping the previous title.
    QCOMPARE(shown(), QString());
}

// Each row is a link clicked in the page, whether it loads in the game view, what the browser
// receives and the start of a warning.
void TestGameDialog::routing_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("inView");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("warning"); // the start of the one warning expected

    // Two different warnings: GameDialog refuses a link that qualifies for the view but has a
    // scheme other than http or https, openInSystemBrowser refuses one headed for the browser.
    const QString notLoading = QStringLiteral("GameDialog: not loading an address with the scheme ");
    const QString notOpening = QStringLiteral("openInSystemBrowser: not opening an address with the scheme ");

    // "getflash" anywhere in the address, even in the host or query, keeps an http link in the
    // view.
    QTest::newRow("getflash in the path") << "http://127.0.0.1:1/getflash.html" << true << QString() << QString();
    QTest::newRow("getflash in the query")
        << "http://www.ashkarun.test/dl?from=getflash" << true << QString() << QString();
    QTest::newRow("getflash in the host") << "http://getflash.ashkarun.test/" << true << QString() << QString();
    // The match is case-sensitive: "GetFlash" does not qualify and goes to the browser.
    QTest::newRow("GetFlash in other case")
        << "http://www.ashkarun.test/GetFlash" << false << "http://www.ashkarun.test/GetFlash" << QString();
    QTest::newRow("download page") << "http://download.ashkarun.test/flashplayer/" << true << QString() << QString();
    // The download path alone does not qualify; only on the download host does it stay in the
    // view.
    QTest::newRow("download path on another host")
        << "http://www.ashkarun.test/flashplayer" << false << "http://www.ashkarun.test/flashplayer" << QString();
    QTest::newRow("outside page") << "http://www.ashkarun.test/news" << false << "http://www.ashkarun.test/news"
                                  << QString();
    QTest::newRow("the game page itself") << gameBase.toString() << false << gameBase.toString() << QString();
    QTest::newRow("https") << "https://www.ashkarun.test/" << false << "https://www.ashkarun.test/" << QString();
    // QUrl lowers the scheme, so the browser receives "http".
    QTest::newRow("upper-case scheme") << "HTTP://www.ashkarun.test/" << false << "http://www.ashkarun.test/"
                                       << QString();
    // Links of other schemes without "getflash" are refused by the browser path.
    QTest::newRow("ftp") << "ftp://files.ashkarun.test/patch.zip" << false << QString() << notOpening + "\"ftp\"";
    QTest::newRow("file") << "file:///etc/passwd" << false << QString() << notOpening + "\"file\"";
    QTest::newRow("custom scheme") << "ashkarun-test:open" << false << QString() << notOpening + "\"ashkarun-test\"";
    QTest::newRow("smb") << "smb://server/share" << false << QString() << notOpening + "\"smb\"";
    // With "getflash" but another scheme, the link is refused before any load and goes to the
    // browser neither.
    QTest::newRow("ftp getflash") << "ftp://files.ashkarun.test/getflash.zip" << false << QString()
                                  << notLoading + "\"ftp\"";
    QTest::newRow("file getflash") << "file:///tmp/getflash.html" << false << QString() << notLoading + "\"file\"";
    QTest::newRow("data getflash") << "data:text/html,<script>document.title='getflash'</script>" << false << QString()
                                   << notLoading + "\"data\"";
    QTest::newRow("custom scheme on the download page") << "ashkarun-test://download.ashkarun.test/flashplayer" << false
                                                        << QString() << notLoading + "\"ashkarun-test\"";
    // "http:/" gives no host, so even an http getflash link is not loaded.
    QTest::newRow("getflash without a host")
        << "http:/getflash.html" << false << QString() << "GameDialog: not loading an address without a host";
}

void TestGameDialog::routing()
{
    QFETCH(QString, link);
    QFETCH(bool, inView);
    QFETCH(QString, opened);
    QFETCH(QString, warning);

    GameDialog& dialog = *newDialog();
    WebView* view = viewOf(dialog);
    // A page without an address of its own: the view then names the one last given to loadUrl.
    QSignalSpy finished(view, SIGNAL(loadFinished(bool)));
    // No base address here, so the view's url stays empty until loadUrl gives it one.
    view->setHtml(QStringLiteral("<html><body>game</body></html>"));
    QVERIFY(!finished.isEmpty() || finished.wait(10000));
    // urlChanged is how a load in the view shows up, since it carries the requested address.
    QSignalSpy requested(view, SIGNAL(urlChanged(QUrl)));
    if (!warning.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(warning)));
    }

    const QUrl url(link);
    // linkClicked is a signal, so invoking it by name acts as a click delegated by the page.
    QVERIFY(QMetaObject::invokeMethod(view, "linkClicked", Q_ARG(QUrl, url)));
    // Loaded with loadUrl, so that the view names the link until its page commits.
    QCOMPARE(view->url(), inView ? url : QUrl());

    QCOMPARE(m_browser.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl> {QUrl(opened)});
    // A load in the view reports the link through urlChanged; a link that leaves for the browser
    // or is refused requests nothing.
    if (inView) {
        QTRY_VERIFY(!requested.isEmpty());
        QCOMPARE(requested.first().first().toUrl(), url);
    } else {
        // A short wait gives a wrongly started load time to show up in the spy.
        QTest::qWait(50);
        QVERIFY(requested.isEmpty());
        QCOMPARE(view->url(), QUrl());
    }
}

// A real mouse click on a real link, not an invoked signal.
void TestGameDialog::clickedLinkLeavesPage()
{
    GameDialog& dialog = *shownDialog(QRect(0, 0, 800, 600));
    WebView* view = viewOf(dialog);
    QVERIFY(setPage(dialog,
                    QStringLiteral("<html><body style='margin:40px'><a id='out' href='http://www.ashkarun.test/news' "
                                   "style='display:block;width:300px;height:60px'>news</a></body></html>")));
    // The link is a 300 × 60 block, so its centre lies inside it in view coordinates.
    const QPoint target = view->page()->mainFrame()->findFirstElement(QStringLiteral("#out")).geometry().center();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, target);
    QTRY_COMPARE(m_browser.opened, QList<QUrl> {QUrl(QStringLiteral("http://www.ashkarun.test/news"))});
    // The game page stays where it was; the link only went to the browser.
    QCOMPARE(view->url(), gameBase);
}

void TestGameDialog::refreshReloadsCurrentPage()
{
    // Only web pages load in the game view: the plug-in's page comes from the stand-in site.
    OperatorSite site;
    // The local site serves the getflash page, so both loads below succeed.
    QVERIFY(site.isRunning());
    const QUrl flash = site.url(QStringLiteral("/getflash.html"));

    GameDialog& dialog = *newDialog();
    WebView* view = viewOf(dialog);
    // Replaces the dead-end manager for this dialog only, so its requests reach the local site.
    view->page()->setNetworkAccessManager(new QNetworkAccessManager(&dialog));
    QVERIFY(setPage(dialog, QStringLiteral("<html><body>game</body></html>")));
    QSignalSpy finished(view, SIGNAL(loadFinished(bool)));
    // A getflash address stays in the view, so this loads it there.
    QVERIFY(QMetaObject::invokeMethod(view, "linkClicked", Q_ARG(QUrl, flash)));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(view->url(), flash);
    QVERIFY(m_browser.opened.isEmpty());

    // Made after the first load, so it sees only the refresh's request.
    QSignalSpy requested(view, SIGNAL(urlChanged(QUrl)));
    QTest::mouseClick(button(dialog, QStringLiteral("btnRefresh")), Qt::LeftButton);
    QTRY_COMPARE(finished.count(), 2);
    QVERIFY(finished.last().first().toBool());
    QVERIFY(!requested.isEmpty());
    // Refresh reloads the current address, the getflash page, not the game page set first.
    QCOMPARE(requested.first().first().toUrl(), flash);
    QCOMPARE(view->url(), flash);
}

void TestGameDialog::maximiseToggle()
{
    const QString restoreLook = oneLineSheet(QStringLiteral("btn2"));
    const QString maximiseLook = oneLineSheet(QStringLiteral("btn8"));
    // Both looks have the same size and no line break, as derived at oneLineSheet.
    QCOMPARE(restoreLook.size(), 238);
    QCOMPARE(maximiseLook.size(), 238);
    QVERIFY(!restoreLook.contains(QLatin1Char('\n')));

    GameDialog& dialog = *newDialog();
    WebView* view = viewOf(dialog);
    QPushButton* max = button(dialog, QStringLiteral("btnMax"));
    QSignalSpy requested(view, SIGNAL(urlChanged(QUrl)));
    const QUrl game(QStringLiteral("http://game.ashkarun.test/game.html?loginGame=1"));

    // loadGame requests the address through the view at once and maximises the window.
    dialog.loadGame(game);
    QVERIFY(!requested.isEmpty());
    QCOMPARE(requested.first().first().toUrl(), game);
    // A plain load: the view keeps no address of its own for it.
    QVERIFY(view->url() != game || view->QWebView::url() == game);
    // While maximised, the button shows the btn2 restore look.
    QVERIFY(dialog.isMaximized());
    QCOMPARE(max->styleSheet(), restoreLook);

    // Each click toggles between normal size with the btn8 look and maximised with btn2.
    QTest::mouseClick(max, Qt::LeftButton);
    QVERIFY(!dialog.isMaximized());
    QCOMPARE(max->styleSheet(), maximiseLook);
    QTest::mouseClick(max, Qt::LeftButton);
    QVERIFY(dialog.isMaximized());
    QCOMPARE(max->styleSheet(), restoreLook);

    // Closed while maximised, the next game starts at normal size; closed at normal size, maximised.
    dialog.close();
    QVERIFY(!dialog.isVisible());
    // The dialog keeps the state it was closed in and loads the next game the other way: normal
    // after a maximised close, maximised after a normal one.
    dialog.loadGame(game);
    QVERIFY(!dialog.isMaximized());
    QCOMPARE(max->styleSheet(), maximiseLook);
    dialog.close();
    dialog.loadGame(game);
    QVERIFY(dialog.isMaximized());
    QCOMPARE(max->styleSheet(), restoreLook);
}

void TestGameDialog::closedGameStops_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("page"); // /asking.html asks before it is left, /ticking.html does not
    QTest::addColumn<QString>("answer"); // the player's to that question: "stay" or "leave"
    QTest::addColumn<bool>("stops");

    const QString ticking = QStringLiteral("/ticking.html");
    const QString asking = QStringLiteral("/asking.html");
    // Each row is how the window is closed, which page runs, the answer to the page's question and
    // whether the game stops.
    QTest::newRow("Escape") << "Escape" << ticking << QString() << true;
    QTest::newRow("close button") << "close button" << ticking << QString() << true;
    QTest::newRow("window manager") << "window manager" << ticking << QString() << true;
    // Minimised, the game is still the player's: only closing ends it.
    QTest::newRow("minimise button") << "minimise button" << ticking << QString() << false;
    // The answer holds; a game that stays is left at the next close.
    QTest::newRow("asked, Escape, stay") << "Escape" << asking << "stay" << true;
    QTest::newRow("asked, Escape, leave") << "Escape" << asking << "leave" << true;
    QTest::newRow("asked, close button, stay") << "close button" << asking << "stay" << true;
    QTest::newRow("asked, close button, leave") << "close button" << asking << "leave" << true;
    QTest::newRow("asked, window manager, stay") << "window manager" << asking << "stay" << true;
    QTest::newRow("asked, window manager, leave") << "window manager" << asking << "leave" << true;
}

// A closed game window runs nothing in its page, and one that stays open keeps its game running;
// the next start loads the game again.
void TestGameDialog::closedGameStops()
{
    QFETCH(QString, how);
    QFETCH(QString, page);
    QFETCH(QString, answer);
    QFETCH(bool, stops);

    OperatorSite site;
    QVERIFY(site.isRunning());
    const QUrl game = site.url(page + QStringLiteral("?loginGame=1"));
    const QString tick = QStringLiteral("/tick");
    // An answer of "stay" presses Cancel; "leave", and the rows without a question, press OK.
    PlayerAnswers player(answer == QLatin1String("stay") ? QMessageBox::Cancel : QMessageBox::Ok);

    GameDialog& dialog = *newDialog();
    WebView* view = viewOf(dialog);
    // A real manager, so the page's tick requests reach the local site.
    view->page()->setNetworkAccessManager(new QNetworkAccessManager(&dialog));
    dialog.loadGame(game);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Three tick requests show the page's script running before any close.
    QTRY_VERIFY_WITH_TIMEOUT(site.requestsTo(tick).size() >= 3, 5000);
    QVERIFY(dialog.isMaximized());

    // Four ways to end the window: a key to the view, the close button, a close request through
    // the native window, or the minimise button.
    const auto closeWindow = [&] {
        if (how == QLatin1String("Escape"))
            QTest::keyClick(view, Qt::Key_Escape); // the page has the focus, and passes the key on
        else if (how == QLatin1String("close button"))
            QTest::mouseClick(button(dialog, QStringLiteral("btnClose")), Qt::LeftButton);
        else if (how == QLatin1String("window manager"))
            dialog.windowHandle()->close();
        else
            QTest::mouseClick(button(dialog, QStringLiteral("btnMin")), Qt::LeftButton);
    };
    // Once those on their way have arrived, a running page would send about ten in 500 ms.
    const auto requestsSoon = [&site] {
        // The first wait lets requests already on their way arrive, so clearing drops them and the
        // count covers only the next 500 ms.
        QTest::qWait(100);
        site.clearRequests();
        QTest::qWait(500);
        return site.requests();
    };
    // Counts requests to "/tick?", leaving out the page fetch itself.
    const auto ticks = [&tick](const QList<OperatorSite::Request>& requests) {
        return std::count_if(requests.cbegin(), requests.cend(), [&tick](const OperatorSite::Request& request) {
            return request.path.startsWith(tick + QLatin1Char('?'));
        });
    };

    // With the asking page, this call returns after the player answered the box.
    closeWindow();
    if (answer == QLatin1String("stay")) {
        // Staying keeps the window open and the page loaded and running.
        QCOMPARE(player.questions, QStringList {QStringLiteral("Leave the game?")});
        QVERIFY(dialog.isVisible());
        QVERIFY(ticks(requestsSoon()) >= 3);
        QCOMPARE(view->page()->mainFrame()->url(), game);
        // Asked again, the player leaves.
        player.answer = QMessageBox::Ok;
        closeWindow();
    }
    QCOMPARE(dialog.isVisible(), !stops);
    // No question when the page never asks, two when the player stays once and then leaves, one
    // when the player leaves at once.
    const int questions = answer.isEmpty() ? 0 : answer == QLatin1String("stay") ? 2 : 1;
    QCOMPARE(player.questions.size(), questions);

    if (!stops) {
        QVERIFY(ticks(requestsSoon()) >= 3);
        QCOMPARE(view->page()->mainFrame()->url(), game);
        return;
    }
    // Once closed, not a single request arrives in 500 ms, so the page's timers stopped.
    QCOMPARE(requestsSoon().size(), 0);
    // The closed window holds a blank page with no text, so nothing of the game stays in memory.
    QCOMPARE(view->page()->mainFrame()->url(), QUrl(QStringLiteral("about:blank")));
    QCOMPARE(view->page()->mainFrame()->toPlainText(), QString());

    // Closed while maximised, it comes back at normal size, with the game loaded and running again,
    // and nothing asked on the way.
    dialog.loadGame(game);
    dialog.show();
    // It was maximised when closed, so it returns at normal size with the btn8 maximise look.
    QVERIFY(!dialog.isMaximized());
    QCOMPARE(button(dialog, QStringLiteral("btnMax"))->styleSheet(), oneLineSheet(QStringLiteral("btn8")));
    QTRY_VERIFY_WITH_TIMEOUT(site.requestsTo(tick).size() >= 3, 5000);
    // requestsSoon cleared the earlier requests, so this counts only the new start: the page is
    // fetched again exactly once.
    QCOMPARE(site.requestsTo(page).size(), 1);
    QCOMPARE(view->page()->mainFrame()->url(), game);
    QCOMPARE(view->title(),
             page == QLatin1String("/asking.html") ? QStringLiteral("Asking game") : QStringLiteral("Ticking game"));
    QVERIFY(dialog.isVisible());
    QCOMPARE(player.questions.size(), questions);
}

// Window frame. Positions are taken relative to the window's corners in global coordinates:
// anchor 0 is the top-left pixel's coordinate, 1 the middle, 2 the bottom-right pixel's.
void TestGameDialog::bands_data()
{
    QTest::addColumn<int>("xAnchor");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("yAnchor");
    QTest::addColumn<int>("dy");
    QTest::addColumn<int>("shape");

    // The left band is 5 pixels, tl.x to tl.x + 4; one pixel further in, or one outside the
    // window, gives the arrow.
    QTest::newRow("left, tl.x") << 0 << 0 << 1 << 0 << int(Qt::SizeHorCursor);
    QTest::newRow("left, tl.x + 4") << 0 << 4 << 1 << 0 << int(Qt::SizeHorCursor);
    QTest::newRow("left, tl.x + 5") << 0 << 5 << 1 << 0 << int(Qt::ArrowCursor);
    QTest::newRow("left, tl.x - 1") << 0 << -1 << 1 << 0 << int(Qt::ArrowCursor);
    QTest::newRow("right, rb.x") << 2 << 0 << 1 << 0 << int(Qt::SizeHorCursor);
    QTest::newRow("right, rb.x - 4") << 2 << -4 << 1 << 0 << int(Qt::SizeHorCursor);
    QTest::newRow("right, rb.x - 5") << 2 << -5 << 1 << 0 << int(Qt::ArrowCursor);
    QTest::newRow("top, tl.y") << 1 << 0 << 0 << 0 << int(Qt::SizeVerCursor);
    QTest::newRow("top, tl.y + 4") << 1 << 0 << 0 << 4 << int(Qt::SizeVerCursor);
    QTest::newRow("top, tl.y + 5") << 1 << 0 << 0 << 5 << int(Qt::ArrowCursor);
    QTest::newRow("bottom, rb.y") << 1 << 0 << 2 << 0 << int(Qt::SizeVerCursor);
    QTest::newRow("bottom, rb.y - 4") << 1 << 0 << 2 << -4 << int(Qt::SizeVerCursor);
    QTest::newRow("bottom, rb.y - 5") << 1 << 0 << 2 << -5 << int(Qt::ArrowCursor);
    // A corner takes both bands, so any point within 4 pixels of the corner on both axes gives the
    // diagonal cursor.
    QTest::newRow("top-left, outer") << 0 << 0 << 0 << 0 << int(Qt::SizeFDiagCursor);
    QTest::newRow("top-left, inner") << 0 << 4 << 0 << 4 << int(Qt::SizeFDiagCursor);
    // Five pixels in from the left but 4 from the top lies in the top band only.
    QTest::newRow("top-left, beside") << 0 << 5 << 0 << 4 << int(Qt::SizeVerCursor);
    QTest::newRow("bottom-left, outer") << 0 << 0 << 2 << 0 << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-left, inner") << 0 << 4 << 2 << -4 << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-right") << 2 << -4 << 2 << -4 << int(Qt::SizeFDiagCursor);
    QTest::newRow("top-right") << 2 << 0 << 0 << 4 << int(Qt::SizeBDiagCursor);
    // Only x is tested for the left column: 50 pixels below the window, 2 in from its left edge,
    // still gives the horizontal resize cursor.
    QTest::newRow("left column, far below the window") << 0 << 2 << 2 << 50 << int(Qt::SizeHorCursor);
    QTest::newRow("interior") << 1 << 0 << 1 << 0 << int(Qt::ArrowCursor);
}

// The window is 820 × 640 at (30, 20), so rb is (849, 659) and the middles are x 439 and y 339.
void TestGameDialog::bands()
{
    QFETCH(int, xAnchor);
    QFETCH(int, dx);
    QFETCH(int, yAnchor);
    QFETCH(int, dy);
    QFETCH(int, shape);

    GameDialog& dialog = *shownDialog(QRect(30, 20, 820, 640));
    const QPoint tl = dialog.mapToGlobal(QPoint(0, 0));
    const QPoint rb = dialog.mapToGlobal(dialog.rect().bottomRight());
    QCOMPARE(tl, QPoint(30, 20));
    // Index 0 is the first pixel, 1 the middle, 2 the last pixel on each axis.
    const int xs[] = {tl.x(), (tl.x() + rb.x()) / 2, rb.x()};
    const int ys[] = {tl.y(), (tl.y() + rb.y()) / 2, rb.y()};

    // Then checks that the same dialog goes back to the arrow in the middle, so a shape does not
    // stick.
    hover(dialog, QPoint(xs[xAnchor] + dx, ys[yAnchor] + dy));
    QCOMPARE(int(dialog.cursor().shape()), shape);
    hover(dialog, QPoint(xs[1], ys[1]));
    QCOMPARE(dialog.cursor().shape(), Qt::ArrowCursor);
}

// A window narrower than two bands, where one point lies in several bands at once.
void TestGameDialog::overlappingBands()
{
    GameDialog& dialog = *newDialog();
    // (0, 0) would count as unset and let the layout impose the title row's width.
    dialog.setMinimumSize(1, 1);
    // At 8 pixels wide x runs 100 to 107; x = 104 lies in the left band, 100 to 104, and the right
    // band, 103 to 107.
    dialog.setGeometry(100, 100, 8, 100);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The geometry must hold before the hover, or the bands would be computed for another size.
    QCOMPARE(dialog.geometry(), QRect(100, 100, 8, 100));

    // In the left and right bands only: the left rule comes first, and the drag moves the left edge.
    hover(dialog, QPoint(104, 150));
    QCOMPARE(dialog.cursor().shape(), Qt::SizeHorCursor);
    leftDrag(dialog, QPoint(104, 150), {QPoint(80, 150)});
    // The left edge moves to the cursor at 80 while the right stays at 107: width 107 − 80 + 1 =
    // 28.
    QCOMPARE(dialog.geometry(), QRect(80, 100, 28, 100));

    // In the left, right and bottom bands: bottom-right.
    dialog.setGeometry(100, 100, 8, 8);
    // Lets the new 8 × 8 geometry take effect before the next hover.
    QCoreApplication::processEvents();
    hover(dialog, QPoint(104, 106));
    QCOMPARE(dialog.cursor().shape(), Qt::SizeFDiagCursor);
    leftDrag(dialog, QPoint(104, 106), {QPoint(130, 140)});
    // Right and bottom end one pixel before the cursor at (130, 140): width 30, height 40,
    // top-left unchanged.
    QCOMPARE(dialog.geometry(), QRect(100, 100, 30, 40));
}

// The window is 820 × 640 at (30, 20), so the grab at (330, 320) is the local point (300, 300).
void TestGameDialog::moveKeepsGrabbedPoint()
{
    GameDialog& dialog = *shownDialog(QRect(30, 20, 820, 640));
    const QPoint grab(330, 320);
    hover(dialog, grab);
    mouse(dialog, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    for (const QPoint& p : {QPoint(367, 299), QPoint(200, 500), QPoint(-50, -40)}) {
        mouse(dialog, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
        // Every move puts the grabbed local point back under the cursor, even with the window
        // partly off screen, and never changes the size.
        QCOMPARE(dialog.mapFromGlobal(p), QPoint(300, 300));
        QCOMPARE(dialog.size(), QSize(820, 640));
    }
    mouse(dialog, QEvent::MouseButtonRelease, QPoint(-50, -40), Qt::LeftButton, Qt::NoButton);
    mouse(dialog, QEvent::MouseMove, QPoint(10, 10), Qt::NoButton, Qt::NoButton);
    // After the release at (−50, −40), the top-left is that point minus (300, 300); a later move
    // without a button does not move it.
    QCOMPARE(dialog.pos(), QPoint(-350, -340));
}

// Drags from a point on an edge or corner to a point; the window starts at (100, 80), 900 x 700.
void TestGameDialog::resize_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QRect>("expected");

    // Right and bottom edges end one pixel before the cursor.
    QTest::newRow("right, outwards") << QPoint(997, 400) << QPoint(1050, 420) << QRect(100, 80, 950, 700);
    // The window spans x 100 to 999, so a right edge dragged to 950 ends at 949: width 850.
    QTest::newRow("right, inwards") << QPoint(999, 400) << QPoint(950, 400) << QRect(100, 80, 850, 700);
    // A right edge dragged past the minimum stops at the minimum width of 800.
    QTest::newRow("right, past the minimum") << QPoint(999, 400) << QPoint(300, 400) << QRect(100, 80, 800, 700);
    QTest::newRow("bottom, outwards") << QPoint(500, 776) << QPoint(480, 800) << QRect(100, 80, 900, 720);
    // The bottom edge works like the right one, down to the minimum height of 600.
    QTest::newRow("bottom, past the minimum") << QPoint(500, 779) << QPoint(500, 100) << QRect(100, 80, 900, 600);
    // Both right and bottom follow the cursor at (1020, 750), ending at 1019 and 749: 920 × 670.
    QTest::newRow("bottom-right") << QPoint(998, 778) << QPoint(1020, 750) << QRect(100, 80, 920, 670);
    QTest::newRow("bottom-right, past the minimum") << QPoint(998, 778) << QPoint(0, 0) << QRect(100, 80, 800, 600);
    // The left edge lies on the cursor.
    QTest::newRow("left, outwards") << QPoint(102, 400) << QPoint(40, 300) << QRect(40, 80, 960, 700);
    // The left edge goes to the cursor's x wherever in the band it was grabbed, and the right edge
    // stays at 999.
    QTest::newRow("left, inwards") << QPoint(100, 400) << QPoint(150, 400) << QRect(150, 80, 850, 700);
    QTest::newRow("bottom-left") << QPoint(101, 778) << QPoint(60, 800) << QRect(60, 80, 940, 720);
    // The top edge too, mirroring the bottom and held above the minimum height like the left one.
    QTest::newRow("top, outwards") << QPoint(500, 81) << QPoint(500, 30) << QRect(100, 30, 900, 750);
    // The top edge lands on the cursor's y while the bottom stays at 779: 779 − 150 + 1 = 630.
    QTest::newRow("top, inwards") << QPoint(500, 80) << QPoint(520, 150) << QRect(100, 150, 900, 630);
    // A single jump that would take the top past the minimum height is refused whole: the window
    // does not change.
    QTest::newRow("top, past the minimum") << QPoint(500, 80) << QPoint(500, 700) << QRect(100, 80, 900, 700);
    QTest::newRow("top-left") << QPoint(102, 83) << QPoint(70, 40) << QRect(70, 40, 930, 740);
    // The right edge ends at 1029 and the top lands on 120: 930 × 660.
    QTest::newRow("top-right") << QPoint(997, 82) << QPoint(1030, 120) << QRect(100, 120, 930, 660);
}

void TestGameDialog::resize()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QRect, expected);

    GameDialog& dialog = *shownDialog(QRect(100, 80, 900, 700));
    QCOMPARE(dialog.geometry(), QRect(100, 80, 900, 700));
    // One move straight to the target, so each row tests a single step.
    leftDrag(dialog, from, {to});
    QCOMPARE(dialog.geometry(), expected);
}

// Pixel by pixel, from 850 wide, the left edge moves while the width stays above the minimum.
void TestGameDialog::leftStopsAboveMinimumWidth()
{
    GameDialog& dialog = *shownDialog(QRect(100, 80, 850, 700));
    QList<QPoint> steps;
    for (int x = 101; x <= 200; ++x) {
        steps << QPoint(x, 400);
    }
    leftDrag(dialog, QPoint(100, 400), steps);
    // It stops at x 148, 2 pixels above the minimum: 800 + 2 = 802 wide, with the right edge still
    // at 949.
    QCOMPARE(dialog.geometry(), QRect(148, 80, dialog.minimumWidth() + 2, 700));
}

// The same for the top edge, from a height of 650.
void TestGameDialog::topStopsAboveMinimumHeight()
{
    GameDialog& dialog = *shownDialog(QRect(100, 80, 900, 650));
    QList<QPoint> steps;
    for (int y = 81; y <= 200; ++y) {
        steps << QPoint(500, y);
    }
    leftDrag(dialog, QPoint(500, 80), steps);
    // The top stops at 128, 650 − 48 = 602 high, 2 pixels above the minimum, with the bottom still
    // at 729.
    QCOMPARE(dialog.geometry(), QRect(100, 128, 900, dialog.minimumHeight() + 2));
}

// At the minimum width a bottom-left drag to the right cannot shrink the window any further.
void TestGameDialog::bottomLeftSlidesAtMinimumWidth()
{
    GameDialog& dialog = *shownDialog(QRect(100, 80, 800, 700));
    leftDrag(dialog, QPoint(101, 778), {QPoint(131, 790), QPoint(161, 790)});
    // The window slides right with the cursor, keeping 800 wide, while the bottom follows to 789,
    // giving a height of 710.
    QCOMPARE(dialog.geometry(), QRect(161, 80, 800, 710));
}

// Only the left button moves or resizes the window.
void TestGameDialog::otherButtonsChangeNothing()
{
    GameDialog& dialog = *shownDialog(QRect(100, 80, 900, 700));

    // A right-button drag neither moves nor resizes.
    for (const QPoint& from : {QPoint(500, 400), QPoint(999, 400)}) {
        hover(dialog, from);
        mouse(dialog, QEvent::MouseButtonPress, from, Qt::RightButton, Qt::RightButton);
        mouse(dialog, QEvent::MouseMove, from + QPoint(40, 30), Qt::NoButton, Qt::RightButton);
        mouse(dialog, QEvent::MouseButtonRelease, from + QPoint(40, 30), Qt::RightButton, Qt::NoButton);
        QCOMPARE(dialog.geometry(), QRect(100, 80, 900, 700));
    }

    // A right-button release in the middle of a left-button resize does not end it.
    hover(dialog, QPoint(999, 400));
    mouse(dialog, QEvent::MouseButtonPress, QPoint(999, 400), Qt::LeftButton, Qt::LeftButton);
    // The right button goes down and comes back up while the left one stays held; the buttons
    // argument shows both pressed in between.
    mouse(dialog, QEvent::MouseButtonPress, QPoint(999, 400), Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    mouse(dialog, QEvent::MouseButtonRelease, QPoint(999, 400), Qt::RightButton, Qt::LeftButton);
    mouse(dialog, QEvent::MouseMove, QPoint(1020, 400), Qt::NoButton, Qt::LeftButton);
    // The resize begun with the left button still runs: the right edge follows to 1019, 920 wide.
    QCOMPARE(dialog.geometry(), QRect(100, 80, 920, 700));
    mouse(dialog, QEvent::MouseButtonRelease, QPoint(1020, 400), Qt::LeftButton, Qt::NoButton);
}

// The resize cursor holds during the drag and returns to the arrow on release.
void TestGameDialog::arrowAfterRelease()
{
    GameDialog& dialog = *shownDialog(QRect(100, 80, 900, 700));
    hover(dialog, QPoint(999, 400));
    QCOMPARE(dialog.cursor().shape(), Qt::SizeHorCursor);
    mouse(dialog, QEvent::MouseButtonPress, QPoint(999, 400), Qt::LeftButton, Qt::LeftButton);
    mouse(dialog, QEvent::MouseMove, QPoint(1010, 400), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(dialog.cursor().shape(), Qt::SizeHorCursor);
    mouse(dialog, QEvent::MouseButtonRelease, QPoint(1010, 400), Qt::LeftButton, Qt::NoButton);
    // The release resets the cursor even though the pointer is still on the right band.
    QCOMPARE(dialog.cursor().shape(), Qt::ArrowCursor);

    // Still on the band: the next move without a button brings the resize cursor back.
    hover(dialog, QPoint(1008, 400));
    QCOMPARE(dialog.cursor().shape(), Qt::SizeHorCursor);
}

// A move started in the interior and a resize started on the right band, each ended by hiding the
// window in two ways.
void TestGameDialog::hideEndsDragOrResize_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<bool>("byEscape"); // else by the close button

    QTest::newRow("move, Escape") << QPoint(500, 400) << true;
    QTest::newRow("move, close button") << QPoint(500, 400) << false;
    QTest::newRow("resize, Escape") << QPoint(999, 400) << true;
    QTest::newRow("resize, close button") << QPoint(999, 400) << false;
}

// A press whose release never came, as the window was hidden meanwhile, is over when it shows again.
void TestGameDialog::hideEndsDragOrResize()
{
    QFETCH(QPoint, from);
    QFETCH(bool, byEscape);

    GameDialog& dialog = *shownDialog(QRect(100, 80, 900, 700));
    hover(dialog, from);
    mouse(dialog, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // The key goes to the dialog itself here, not to the view, and hides it as the close button
    // does.
    if (byEscape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        button(dialog, QStringLiteral("btnClose"))->click();
    QVERIFY(!dialog.isVisible());

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A move with no button; if the press were still active it would move or resize the window by
    // (40, 30).
    hover(dialog, from + QPoint(40, 30));
    QCOMPARE(dialog.geometry(), QRect(100, 80, 900, 700));
    // The interior point after the move lies off every band, so the arrow shows that no resize is
    // active.
    QCOMPARE(dialog.cursor().shape(), Qt::ArrowCursor);
}

// Widgets and a web view are built here, so the test needs a full QApplication.
QTEST_MAIN(TestGameDialog)
#include "tst_gamedialog.moc"
