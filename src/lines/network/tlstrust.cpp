/*
 * Turns the files named for an address into a TLS configuration, and turns failed verification and
 * alerts into sentences for the user. The file helpers hand back either their content or a
 * finished LineFailure, so configuration() stops at the first file that cannot serve and passes
 * its reason on unchanged. Once a session has run, notProven() words its verification errors one
 * by one through wordsFor(). Nothing is kept between calls; each result follows from the
 * arguments, Qt's TLS support and the files as they are at that moment.
 */
#include "tlstrust.h"

#include "keyfiles.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include <algorithm>
#include <array>

namespace {

LineFailure unusable(const QString &why)
{
    return {SerialErrorKind::TlsFilesUnusable, why};
}

// What a file named by `variable` holds, or why it cannot be read.
std::variant<QByteArray, LineFailure> contentOf(const QString &path, const QString &variable)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unusable(QStringLiteral("cannot read %1, which %2 names: %3").arg(path, variable, file.errorString()));
    return file.readAll();
}

// The certificates in a file named by `variable` (PEM or DER), or why there are none.
std::variant<QList<QSslCertificate>, LineFailure> certificatesFrom(const QString &path, const QString &variable)
{
    auto content = contentOf(path, variable);
    if (auto *failure = std::get_if<LineFailure>(&content))
        return *failure;
    // PEM is tried first and may yield several certificates, so a file with a whole chain gives
    // all of them. The same bytes are read as DER only when PEM finds none; an empty file fails
    // both and is refused below.
    QList<QSslCertificate> found = QSslCertificate::fromData(std::get<QByteArray>(content), QSsl::Pem);
    if (found.isEmpty())
        found = QSslCertificate::fromData(std::get<QByteArray>(content), QSsl::Der);
    if (found.isEmpty())
        return unusable(QStringLiteral("%1, which %2 names, holds no certificate (PEM or DER)").arg(path, variable));
    return found;
}

// QSslKey has to be told the algorithm and the format, so each pair is tried until one parses: an
// EC key in PEM is found on the third try, after RSA in PEM and in DER. No passphrase is passed,
// so an encrypted key comes out null like any other unreadable content, and the caller must check
// for that.
QSslKey keyIn(const QByteArray &content)
{
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        for (const QSsl::EncodingFormat format : {QSsl::Pem, QSsl::Der}) {
            QSslKey key(content, algorithm, format, QSsl::PrivateKey);
            if (!key.isNull())
                return key;
        }
    }
    return {};
}

QString firstName(const QSslCertificate &certificate, QSslCertificate::SubjectInfo what, bool issuer = false)
{
    const QStringList names = issuer ? certificate.issuerInfo(what) : certificate.subjectInfo(what);
    return names.isEmpty() ? QString() : names.first();
}

// Every name a certificate is good for, as a person reads it.
QString namesOf(const QSslCertificate &certificate)
{
    QStringList names;
    const auto alternatives = certificate.subjectAlternativeNames();
    for (auto each = alternatives.cbegin(); each != alternatives.cend(); ++each)
        names << each.value();
    // The common name counts only where there are no alternative names, as it does when a host
    // name is matched against a certificate.
    if (names.isEmpty())
        names << certificate.subjectInfo(QSslCertificate::CommonName);
    names.removeDuplicates();
    return names.isEmpty() ? QStringLiteral("no name") : names.join(QStringLiteral(", "));
}

// Words one verification error as a clause that notProven() can join to others. Errors that differ
// only in where the chain broke share one wording, which lets the caller drop the repeats.
QString wordsFor(const QSslError &error, const PortAddress &address)
{
    const QSslCertificate certificate = error.certificate();
    // The variable is built from the address's own prefix: with `namedBy` as PORT1, the advice
    // names PORT1_CA.
    const QString trust = QStringLiteral("name the server's certificate, or its CA, in %1_CA to trust it")
                              .arg(address.namedBy);
    switch (error.error()) {
    case QSslError::CertificateExpired:
        return QStringLiteral("its certificate expired on %1")
            .arg(certificate.expiryDate().toUTC().toString(Qt::ISODate));
    case QSslError::CertificateNotYetValid:
        return QStringLiteral("its certificate is not valid before %1")
            .arg(certificate.effectiveDate().toUTC().toString(Qt::ISODate));
    case QSslError::HostNameMismatch:
        return QStringLiteral("its certificate is for %1, not %2").arg(namesOf(certificate), address.host);
    case QSslError::SelfSignedCertificate:
        return QStringLiteral("its certificate is self-signed, and not one trusted here (%1)").arg(trust);
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return QStringLiteral("its certificate's issuer (%1) is unknown here (%2)")
            .arg(firstName(certificate, QSslCertificate::CommonName, true), trust);
    default:
        return error.errorString();
    }
}

} // namespace

std::variant<QSslConfiguration, LineFailure> TlsTrust::configuration(const PortAddress &address)
{
    // Without a TLS backend no certificate or key could be parsed either, and the user's files
    // would be blamed for it; so this comes before any file is read.
    if (!QSslSocket::supportsSsl())
        return LineFailure{SerialErrorKind::TlsFailed,
                           QStringLiteral("this system offers the program no TLS (Qt's TLS backend, %1, is not there)")
                               .arg(QSslSocket::activeBackend().isEmpty() ? QStringLiteral("none found")
                                                                          : QSslSocket::activeBackend())};
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    if (!address.caFile.isEmpty()) {
        auto authorities = certificatesFrom(address.caFile, address.namedBy + QLatin1String("_CA"));
        if (auto *failure = std::get_if<LineFailure>(&authorities))
            return *failure;
        // This replaces the default authorities rather than adding to them: with a CA file named,
        // a server that only the system's authorities vouch for is not proven.
        configuration.setCaCertificates(std::get<QList<QSslCertificate>>(authorities));
    }
    // Without a client certificate the session is anonymous on this side, and a key file named
    // alone is not looked at.
    if (address.certificateFile.isEmpty())
        return configuration;

    const QString certificateVariable = address.namedBy + QLatin1String("_CERT");
    auto chain = certificatesFrom(address.certificateFile, certificateVariable);
    if (auto *failure = std::get_if<LineFailure>(&chain))
        return *failure;

    // One PEM file may hold both certificate and key. Messages about the key then name the _CERT
    // variable, the one the user can find the path in.
    const QString keyVariable =
        address.keyFile == address.certificateFile ? certificateVariable : address.namedBy + QLatin1String("_KEY");
    // Checked before the key is read, so a key file that others share is refused without its
    // content being loaded.
    if (const auto shared = KeyFiles::sharedWithOthers(address.keyFile))
        return unusable(QStringLiteral("the key %1, which %2 names, is not used: %3")
                            .arg(address.keyFile, keyVariable, *shared));
    auto keyContent = contentOf(address.keyFile, keyVariable);
    if (auto *failure = std::get_if<LineFailure>(&keyContent))
        return *failure;
    const QSslKey key = keyIn(std::get<QByteArray>(keyContent));
    if (key.isNull())
        return unusable(QStringLiteral("%1, which %2 names, holds no private key that can be read: an RSA, EC or "
                                       "DSA key in PEM or DER, without a passphrase (this version asks for none)")
                            .arg(address.keyFile, keyVariable));
    // The chain and the key are set together, only after both have been read; a failure above
    // returns the reason and no half-filled configuration.
    configuration.setLocalCertificateChain(std::get<QList<QSslCertificate>>(chain));
    configuration.setPrivateKey(key);
    return configuration;
}

LineFailure TlsTrust::notProven(const QList<QSslError> &errors, const QString &endpoint, const PortAddress &address)
{
    QStringList words;
    QSslCertificate certificate;
    // One fault is often reported several times. UnableToGetLocalIssuerCertificate and
    // UnableToVerifyFirstCertificate for the same certificate give the same words, which are said
    // once. The fingerprint is taken from the first error that carries a certificate, and left out
    // if none does.
    for (const QSslError &error : errors) {
        const QString said = wordsFor(error, address);
        if (!words.contains(said))
            words << said;
        if (certificate.isNull())
            certificate = error.certificate();
    }
    const QString fingerprint =
        certificate.isNull() ? QString()
                             : QStringLiteral("; its certificate's SHA-256 fingerprint is %1, to check with the "
                                              "server's owner")
                                   .arg(fingerprintOf(certificate));
    // The three texts go into a single arg() call, which replaces all places in one pass: a "%2"
    // inside a certificate's name stays as it is.
    return {SerialErrorKind::ServerNotProven, QStringLiteral("the server at %1 could not be proven, so nothing was "
                                                             "sent: %2%3")
                                                  .arg(endpoint, words.join(QStringLiteral("; ")), fingerprint)};
}

QString TlsTrust::fingerprintOf(const QSslCertificate &certificate)
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

QString TlsTrust::alertWords(QSsl::AlertType type, const QString &description)
{
    if (!description.isEmpty() && description.compare(QLatin1String("unknown"), Qt::CaseInsensitive) != 0)
        return description;
    using enum QSsl::AlertType;
    static const std::pair<QSsl::AlertType, const char *> names[] = {
        {HandshakeFailure, "handshake failure"},     {BadCertificate, "bad certificate"},
        {UnsupportedCertificate, "unsupported certificate"}, {CertificateRevoked, "certificate revoked"},
        {CertificateExpired, "certificate expired"}, {CertificateUnknown, "certificate unknown"},
        {UnknownCa, "unknown CA"},                   {AccessDenied, "access denied"},
        {CertificateRequired, "certificate required"}, {ProtocolVersion, "protocol version"},
        {InsufficientSecurity, "insufficient security"}, {InternalError, "internal error"},
        {DecryptError, "decrypt error"},             {IllegalParameter, "illegal parameter"},
        {UnexpectedMessage, "unexpected message"},   {NoApplicationProtocol, "no application protocol"},
    };
    for (const auto &[known, name] : names)
        if (known == type)
            return QLatin1String(name);
    // An alert missing from the table still gets a text, its number: a type of 200 reads "alert
    // 200".
    return QStringLiteral("alert %1").arg(int(type));
}

bool TlsTrust::turnsTheCertificateAway(QSsl::AlertType type)
{
    using enum QSsl::AlertType;
    // CertificateRequired belongs here although no certificate was sent. A plain HandshakeFailure
    // does not, since it can have causes other than the certificate.
    return std::ranges::count(std::array{BadCertificate, UnsupportedCertificate, CertificateRevoked, CertificateExpired,
                                         CertificateUnknown, UnknownCa, AccessDenied, CertificateRequired},
                              type)
           > 0;
}

// Needs the first three bytes and gives false for fewer. 16 03 03 passes as a handshake and 15 03
// 01 as an alert, while 16 03 05 does not. The last byte is compared unsigned, because where char
// is signed 0xFF would be -1 and pass as a low version.
bool TlsTrust::looksLikeTls(const QByteArray &first)
{
    // A record's type (alert or handshake), then the protocol's major version.
    constexpr char alert = 0x15;
    constexpr char handshake = 0x16;
    return first.size() >= 3 && (first.at(0) == alert || first.at(0) == handshake) && first.at(1) == 0x03
           && quint8(first.at(2)) <= 0x04;
}
