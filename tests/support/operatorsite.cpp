// SPDX-License-Identifier: GPL-3.0-or-later
#include "operatorsite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QtDebug>

namespace {
// Generous: CI machines can be slow and busy.
const int timeoutMs = 30000;
} // namespace

// Each failure below returns before m_port is set, so isRunning() reports false and control()
// refuses to talk to the site.
OperatorSite::OperatorSite()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        qWarning("OperatorSite: python3 not found on PATH");
        return;
    }
    // The site's stderr goes straight to the test's own stderr, while stdout stays readable here
    // for the line that names the port.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --watch-stdin: the site ends with us even if this process dies without running the destructor.
    m_process.start(python,
                    {QStringLiteral(ASHKARUN_TEST_SUPPORT_DIR "/operatorsite.py"), QStringLiteral("--port"),
                     QStringLiteral("0"), QStringLiteral("--watch-stdin")});
    // Port 0 lets the site pick a free port, which it then announces on stdout.
    if (!m_process.waitForStarted(timeoutMs)) {
        qWarning() << "OperatorSite: cannot start the site:" << m_process.errorString();
        return;
    }
    QByteArray line;
    // The loop reads until a newline has arrived or a wait times out. Several lines may have come
    // in by then, and all of them are kept.
    while (!line.contains('\n') && m_process.waitForReadyRead(timeoutMs))
        line += m_process.readAllStandardOutput();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral(":(\\d+)/\\s*$")).match(QString::fromLatin1(line.trimmed() + '\n'));
    if (!match.hasMatch()) {
        qWarning() << "OperatorSite: the site said no port:" << line;
        return;
    }
    m_port = match.captured(1).toUShort();
}

OperatorSite::~OperatorSite()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The site is asked to end first and is killed only if it has not ended after 30 seconds.
    m_process.terminate();
    if (!m_process.waitForFinished(timeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(timeoutMs);
    }
}

bool OperatorSite::isRunning() const
{
    return m_port != 0 && m_process.state() == QProcess::Running;
}

quint16 OperatorSite::port() const
{
    return m_port;
}

QString OperatorSite::host() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(m_port);
}

QUrl OperatorSite::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://") + host() + path);
}

QList<OperatorSite::Request> OperatorSite::requests() const
{
    QList<Request> result;
    // When control() fails it returns an empty body, which parses to an empty array, so requests()
    // then gives an empty list.
    const QJsonArray list = QJsonDocument::fromJson(control("/__requests")).array();
    for (const QJsonValue& value : list) {
        const QJsonObject object = value.toObject();
        Request request;
        request.method = object.value(QStringLiteral("method")).toString().toLatin1();
        request.path = object.value(QStringLiteral("path")).toString();
        request.cookie = object.value(QStringLiteral("cookie")).toString().toLatin1();
        request.userAgent = object.value(QStringLiteral("userAgent")).toString().toLatin1();
        request.peer = object.value(QStringLiteral("peer")).toString();
        result.append(request);
    }
    return result;
}

void OperatorSite::clearRequests()
{
    control("/__clear");
}

QList<OperatorSite::Request> OperatorSite::requestsTo(const QString& path) const
{
    QList<Request> result;
    const QList<Request> all = requests();
    for (const Request& request : all) {
        // The query is cut off before comparing, so "/login?next=x" counts as a request to
        // "/login".
        if (request.path.section(QLatin1Char('?'), 0, 0) == path)
            result.append(request);
    }
    return result;
}

QByteArray OperatorSite::control(const QByteArray& path) const
{
    if (!isRunning()) {
        qWarning("OperatorSite: the site is not running");
        return {};
    }
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (!socket.waitForConnected(timeoutMs)) {
        qWarning() << "OperatorSite: cannot reach the site:" << socket.errorString();
        return {};
    }
    // "Connection: close" makes the site close the socket after answering, and that close is what
    // ends the read loop below.
    socket.write("GET " + path + " HTTP/1.1\r\nHost: " + host().toLatin1() + "\r\nConnection: close\r\n\r\n");
    QByteArray response;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(timeoutMs))
        response += socket.readAll();
    // This picks up bytes that arrived between the last wait and the disconnect.
    response += socket.readAll();
    const int bodyStart = response.indexOf("\r\n\r\n");
    // Any status other than 200, or an answer with no blank line after the headers, gives an empty
    // body as well as the warning.
    if (!response.startsWith("HTTP/1.1 200") || bodyStart < 0) {
        qWarning() << "OperatorSite: odd answer to" << path << response.left(200);
        return {};
    }
    // The 4 skips the blank line's "\r\n\r\n", leaving only the body.
    return response.mid(bodyStart + 4);
}
