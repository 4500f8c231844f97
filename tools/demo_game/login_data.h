#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// What the launcher hands a game client: "loginData=" and the login address, URL-encoded.
struct LoginData
{
    QString argument;                          // as received
    QString address;                           // decoded
    QList<QPair<QString, QString>> parameters; // of the address's query, decoded
};

// Finds the loginData argument among a program's arguments; none: an empty argument.
LoginData ParseLoginData(const QStringList& arguments);
