#pragma once

// What every implementation of the instance channel shares: the message, the answer and the waits. A
// message is the request's number and the file as a QDataStream, for OpenWithRows the table after them and
// for OpenWithSheet the table and the sheet; the answer is one bool.

#include "desktop/instancechannel.h"

#include <QByteArray>

namespace instanceprotocol {

// How long a client waits for a Trellon to take its connection.
constexpr int ConnectMs = 1000;
// The other Trellon may be busy for a moment (reading a large file): long enough for that, short enough
// for a key bound to `trellon --next`. A listener gives a client as long to send its message.
constexpr int AnswerMs = 5000;
// A message is a number, two paths and a sheet's name; anything far longer is none of ours.
constexpr qint64 MaxMessageSize = 64 * 1024;

QByteArray message(InstanceRequest request, const QString &file, const QString &table = {}, const QString &sheet = {});

enum class Received { Incomplete, Answered, Invalid };
// Once `received` holds a whole message, has the handler answer it and puts the answer's bytes into
// `reply`. Invalid for a message too long or not ours: the connection is closed without an answer.
Received answer(const QByteArray &received, const InstanceHandler &handler, QByteArray &reply);

// The answer in `received` once there is one.
bool readAnswer(const QByteArray &received, bool &done);

// Sends the message to the one Trellon under `name` and returns its answer; `reached` false when nobody
// answers there. Each platform has its own.
bool askInstance(const QString &name, const QByteArray &message, bool &reached);

// A short key out of what tells this user and session from others.
QString sessionKey(const QByteArray &identity);

} // namespace instanceprotocol
