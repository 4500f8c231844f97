#pragma once

#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// A small static file server for trying a release on this machine: GET and HEAD of the files
// below a folder, with lengths, byte ranges, ETag and Last-Modified as nginx gives them, so that
// the programs meet what a production server answers. It listens on 127.0.0.1 only.
class StaticServer : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString root;
        quint16 port = 0;          // 0: any free port
        qint64 bytesPerSecond = 0; // 0: as fast as the line goes; else a cap per connection
    };

    explicit StaticServer(Options options, QObject* parent = nullptr);

    // False, with the reason in error(), when the port cannot be had.
    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    QString error() const { return m_server.errorString(); }

signals:
    // One line per answered request, for the operator's terminal.
    void answered(const QString& line);

private:
    void accept();

    Options m_options;
    QTcpServer m_server;
};
