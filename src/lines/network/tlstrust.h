#pragma once

#include "linefailure.h"
#include "portaddress.h"

#include <QList>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>

#include <variant>

// What proves a TLS server and what the client is known by: the files the
// user named for the address, read into the configuration a session starts
// from, and the words for a server that the configuration does not prove.
namespace TlsTrust {

// The session's configuration: peers verified, against the user's CA where
// one is named (the server's own certificate, as a device server hands it
// out, will do) and the system's otherwise, with the client's certificate
// and key where named. A file that cannot serve is refused, and says why;
// no file's content is ever part of what is said.
std::variant<QSslConfiguration, LineFailure> configuration(const PortAddress &address);

// Why the server at `endpoint` is not who it says, from what verifying its
// certificate found, with the certificate's fingerprint to check elsewhere.
LineFailure notProven(const QList<QSslError> &errors, const QString &endpoint, const PortAddress &address);

// The fingerprint a person compares: SHA-256, in pairs of hex digits.
QString fingerprintOf(const QSslCertificate &certificate);

// An alert as a person reads it: Qt's words for it, or where they are
// "unknown" (as OpenSSL's are for the newer alerts), the protocol's name.
QString alertWords(QSsl::AlertType type, const QString &description);

// Whether an alert turns the client's certificate away, or asks for one.
bool turnsTheCertificateAway(QSsl::AlertType type);

// Whether what a server in the clear sent is a TLS record: the server
// wanted TLS, and answers anything else with an alert.
bool looksLikeTls(const QByteArray &first);

} // namespace TlsTrust
